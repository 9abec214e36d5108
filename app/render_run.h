#pragma once

#include "app/options.h"
#include "geometry/scene.h"

// Renders the chosen camera with a progress bar and writes the TGA; returns the exit code.
int runRender(const Scene& scene, const Options& options);
