#pragma once

#include <cstdint>
#include <memory>

#include "geometry/see_through.h"
#include "geometry/scene.h"

namespace levelray {

// A palette image of width x height indices (rows from the top, both sides
// positive) through a 768-byte palette: texels of the self-lit colours
// marked fullbright, or all of them for `allBright` (a model drawn fully
// bright).
Texture paletteTexture(const uint8_t* indices, int32_t width, int32_t height, const uint8_t* palette,
                       bool allBright = false);

// The see-through texels of a palette image: those of index 255. Null when
// it has none.
std::shared_ptr<const SeeThroughMask> paletteSeeThrough(const uint8_t* indices, int32_t width, int32_t height);

// Decodes mip level 0 of a miptex record (its 40-byte head in the file
// buffer) through a 768-byte palette. The caller has checked that the width,
// height, first mip offset and the image bytes lie inside the lump. A size
// that is not positive in both directions, or too wide for a 32-bit row
// stride, gives an empty 0 x 0 texture.
Texture decodeMipTex(const uint8_t* record, const uint8_t* palette);

// The see-through texels of a fence texture (one whose name begins with "{"):
// those of palette index 255 in its level-0 image. Null when it has none.
// The record is checked as for decodeMipTex.
std::shared_ptr<const SeeThroughMask> decodeSeeThrough(const uint8_t* record);

// 64 x 64 blue and magenta checker of 16-texel squares, all fullbright:
// the stand-in for a missing texture.
Texture makeCheckerTexture();

}  // namespace levelray
