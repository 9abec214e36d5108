#pragma once

#include "app/options.h"
#include "geometry/scene.h"

namespace levelray {

// --view replaces the level's cameras by one; --fov sets every camera's
// field of view. Then every camera is fitted to the picture: the one place
// where that happens.
void applyViewOptions(Scene& scene, const Options& options);

}  // namespace levelray
