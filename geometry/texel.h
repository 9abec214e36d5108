#pragma once

#include <cmath>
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

// a + (b - a) f: exactly a where the two are equal.
inline Vec3 lerp(const Vec3& a, const Vec3& b, float f) { return a + (b - a) * f; }

// An image of `width` x `height` texels read bilinearly at texel
// coordinates (x, y), texel centres at half-integers, wrapping;
// `at(i, j)` gives the colour of texel (i, j).
template <typename At>
Vec3 bilinearWrapped(int32_t width, int32_t height, float x, float y, const At& at) {
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float lx = std::floor(fx), ly = std::floor(fy);
    const int64_t x0 = truncateToInt64(lx), y0 = truncateToInt64(ly);
    const float ax = fx - lx, ay = fy - ly;
    const int32_t i0 = wrapIndex(x0, width), i1 = i0 + 1 == width ? 0 : i0 + 1;
    const int32_t j0 = wrapIndex(y0, height), j1 = j0 + 1 == height ? 0 : j0 + 1;
    return lerp(lerp(at(i0, j0), at(i1, j0), ax), lerp(at(i0, j1), at(i1, j1), ax), ay);
}

struct Texture;  // geometry/scene.h

// True when every texel's colour lies inside the texture's pixel buffer.
bool texelsInside(const Texture& texture);

// Colour of texel (x, y); requires 0 <= x < width and 0 <= y < height.
Vec3 texelColor(const Texture& texture, int x, int y);

}  // namespace levelray
