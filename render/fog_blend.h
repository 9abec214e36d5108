#pragma once

#include "geometry/fog.h"
#include "geometry/vec3.h"

namespace levelray {

// A lit colour seen through the fog at `depth` along the camera's viewing
// axis: each channel limited to 0..1, then mixed towards the fog colour by
// 1 - exp(-(density / 64)^2 depth^2). An infinite depth (a ray that meets
// nothing) gives the fog colour.
Vec3 foggedColour(const Fog& fog, const Vec3& colour, float depth);
// A sky colour: limited to 0..1 and mixed towards the fog colour (rounded to
// 8 bits, as the game fills the sky with it) by the fog's sky share, whatever
// the depth; a share of 1 or more gives the fog colour alone.
Vec3 foggedSky(const Fog& fog, const Vec3& colour);

}  // namespace levelray
