#pragma once

// What lies below an entity: the floor it falls to and the face whose light
// its model takes.

#include "geometry/scene.h"

namespace levelray {

// Where a falling entity comes to rest: `origin` moved down until its box
// bottom (lift below the origin) touches the first solid face facing up
// below it, at most 256 units down; false when there is none.
bool dropToFloor(const Scene& scene, Vec3& origin, float lift);

// The light level (0-255 a channel, styles summed as baked lighting sums
// them) of the first lit face below `point`, as the game lights a model:
// 255 a channel for a level compiled without light, 0 over nothing.
Vec3 lightLevelBelow(const Scene& scene, const Vec3& point);

}  // namespace levelray
