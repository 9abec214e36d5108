#pragma once

#include "app/options.h"
#include "geometry/scene.h"

namespace levelray {

// --view replaces the level's cameras by one; --fov sets every camera's
// field of view.
void applyViewOptions(Scene& scene, const Options& options);

}  // namespace levelray
