#pragma once

#include <cstdint>

namespace levelray {

// Truncation toward zero that is defined for every float: not-a-number gives
// 0, magnitudes beyond 2^62 are clamped.
int64_t truncateToInt64(float value);

// Texel index along one axis: the coordinate rounded to the nearest integer
// (halves away from zero), wrapped into [0, size). A size below 1 gives 0.
int wrapTexel(float coordinate, int size);

}  // namespace levelray
