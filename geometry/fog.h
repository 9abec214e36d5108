#pragma once

#include "geometry/vec3.h"

namespace levelray {

// Distance fog of a level (its worldspawn "fog" and "skyfog" keys).
struct Fog {
    float density = 0.0f;  // 0 or less: no fog
    Vec3 colour;           // each channel 0 to 1
    float sky = 0.5f;      // share of the fog colour in sky pixels, 0 to 1

    bool present() const { return density > 0.0f; }
};

}  // namespace levelray
