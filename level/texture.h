#pragma once

#include <cstdint>

#include "geometry/scene.h"

// Colour of a surface point as the shading sees it.
struct SurfaceSample {
    Vec3 color;
    bool fullbright = false;
};

// Decodes mip level 0 of a miptex record (its 40-byte head in the file
// buffer) through a 768-byte palette. The caller has checked that the width,
// height, first mip offset and the image bytes lie inside the lump. A size
// that is not positive in both directions, or too wide for a 32-bit row
// stride, gives an empty 0 x 0 texture.
Texture decodeMipTex(const uint8_t* record, const uint8_t* palette);

// 64 x 64 blue and magenta checker of 16-texel squares, all fullbright:
// the stand-in for a missing texture.
Texture makeCheckerTexture();

// Colour of texel (x, y); requires 0 <= x < width and 0 <= y < height.
Vec3 texelColor(const Texture& texture, int x, int y);

// Texel index along one axis: the coordinate rounded to the nearest integer
// (halves away from zero), wrapped into [0, size). A size below 1 gives 0.
int wrapTexel(float coordinate, int size);

// Each channel limited to at most 1, then to at least 0 (a NaN channel gives 1).
Vec3 clampColor(const Vec3& color);
