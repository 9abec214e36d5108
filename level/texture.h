#pragma once

#include <cstdint>

#include "geometry/scene.h"

// Colour of a surface point as the shading sees it.
struct SurfaceSample {
    Vec3 color;
    bool fullbright = false;
};
