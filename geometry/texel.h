#pragma once

#include <cstdint>

#include "geometry/vec3.h"

namespace levelray {

// Truncation toward zero that is defined for every float: not-a-number gives
// 0, magnitudes beyond 2^62 are clamped.
int64_t truncateToInt64(float value);

// Texel index along one axis: the coordinate rounded to the nearest integer
// (halves away from zero), wrapped into [0, size). A size below 1 gives 0.
int wrapTexel(float coordinate, int size);

// An integer texel index wrapped into [0, size); size must be at least 1.
int32_t wrapIndex(int64_t index, int32_t size);

struct Texture;  // geometry/scene.h

// True when every texel's colour lies inside the texture's pixel buffer.
bool texelsInside(const Texture& texture);

// Colour of texel (x, y); requires 0 <= x < width and 0 <= y < height.
Vec3 texelColor(const Texture& texture, int x, int y);

}  // namespace levelray
