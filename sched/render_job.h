#pragma once

#include <cstdint>
#include <vector>

#include "render/pixel.h"

// One input per pixel: columns from the right edge to the left, each climbing
// from the bottom row to the top. Empty when either size is not positive.
std::vector<RayInput> makePixelInputs(int32_t width, int32_t height, int32_t format);
