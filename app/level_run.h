#pragma once

#include "app/options.h"

// Loads the level, applies --ambient, lists cameras or hands on to the render run.
int runLevel(const Options& options);
