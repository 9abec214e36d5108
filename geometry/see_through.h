#pragma once

#include <cstdint>
#include <vector>

#include "geometry/polygon.h"
#include "geometry/texel.h"

namespace levelray {

// The see-through texels of a fence texture (vines, gratings): rays pass
// through a polygon wherever they meet one.
struct SeeThroughMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> clear;  // width * height entries, row by row; non-zero: see-through
};

// True when `point` of a polygon with `material` falls on a see-through texel,
// the texel found as the texture lookup finds it. The mask must hold
// width * height entries with both sizes at least 1.
inline bool passesThrough(const SeeThroughMask& mask, const Material& material, const Vec3& point) {
    const std::pair<float, float> uv = material.textureCoordinates(point);
    const int x = wrapTexel(uv.first, mask.width);
    const int y = wrapTexel(uv.second, mask.height);
    return mask.clear[size_t(x) + size_t(y) * size_t(mask.width)] != 0;
}

}  // namespace levelray
