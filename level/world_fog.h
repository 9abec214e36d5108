#pragma once

#include "geometry/fog.h"

namespace levelray {

struct Entity;

// The fog a level's worldspawn asks for: "fog" "DENSITY R G B" (a density
// alone keeps the grey 0.3 0.3 0.3) and "skyfog" (default 0.5); colours and
// the sky share are clamped to 0..1. No "fog" key, or a density of 0 or
// less, is no fog.
Fog fogOfWorld(const Entity& world);

}  // namespace levelray
