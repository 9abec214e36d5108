/*
 * Turns 8-bit palette images into four-byte texels with a self-lit mark for each, and into masks
 * of their see-through texels. The miptex decoders take the size and the level-0 offset from the
 * record's head, then pass the indices on to the palette functions, which need no such head.
 * Colours and mask come from separate calls, so a fence texture needs both made from the same
 * record. No state is kept between calls.
 */
#include "level/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "util/little_endian.h"
#include "level/palette.h"

namespace levelray {

namespace {

// Miptex head: name[16], width, height, mipOffsets[4].
constexpr size_t mipTexWidthOffset = 16;
constexpr size_t mipTexHeightOffset = 20;
constexpr size_t mipTexLevel0Offset = 24;

}  // namespace

Texture paletteTexture(const uint8_t* indices, int32_t width, int32_t height, const uint8_t* palette,
                       bool allBright) {
    Texture texture;
    const size_t count = size_t(width) * size_t(height);
    texture.width = width;
    texture.height = height;
    // Fits an int32_t only up to a width of 536870911, which is why decodeMipTex turns away wider
    // records before it calls here.
    texture.rowStride = width * 4;
    texture.bytesPerPixel = 4;
    texture.pixels.resize(count * 4);
    texture.fullbright.resize(count);
    uint8_t* out = texture.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        const unsigned c = indices[i];
        // The palette holds red first but texels are stored blue first, so the three bytes are
        // swapped: index 2 reads palette bytes 8, 7 and 6 in that order.
        out[4 * i + 0] = palette[3 * c + 2];
        out[4 * i + 1] = palette[3 * c + 1];
        out[4 * i + 2] = palette[3 * c];
        // Index 255 is opaque here too; holes are told only by the mask of paletteSeeThrough.
        out[4 * i + 3] = 255;
        texture.fullbright[i] = allBright || c >= unsigned(quakePaletteFullbrightStart) ? 1 : 0;
    }
    return texture;
}

std::shared_ptr<const SeeThroughMask> paletteSeeThrough(const uint8_t* indices, int32_t width, int32_t height) {
    constexpr uint8_t seeThroughIndex = 255;
    const size_t count = size_t(width) * size_t(height);
    // Searched before anything is allocated, so an image without holes costs one scan and no mask.
    if (std::find(indices, indices + count, seeThroughIndex) == indices + count) return nullptr;
    auto mask = std::make_shared<SeeThroughMask>();
    mask->width = width;
    mask->height = height;
    mask->clear.resize(count);
    for (size_t i = 0; i < count; ++i) mask->clear[i] = indices[i] == seeThroughIndex ? 1 : 0;
    return mask;
}

Texture decodeMipTex(const uint8_t* record, const uint8_t* palette) {
    const int32_t width = readInt32(record + mipTexWidthOffset);
    const int32_t height = readInt32(record + mipTexHeightOffset);
    const int32_t level0 = readInt32(record + mipTexLevel0Offset);
    // Two negative sizes would make a positive texel count; both must be positive.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4) return Texture();
    return paletteTexture(record + level0, width, height, palette);
}

std::shared_ptr<const SeeThroughMask> decodeSeeThrough(const uint8_t* record) {
    const int32_t width = readInt32(record + mipTexWidthOffset);
    const int32_t height = readInt32(record + mipTexHeightOffset);
    const int32_t level0 = readInt32(record + mipTexLevel0Offset);
    // Needs no upper limit on the width, as the mask has one byte per texel and no row stride.
    if (width <= 0 || height <= 0) return nullptr;
    return paletteSeeThrough(record + level0, width, height);
}

Texture makeCheckerTexture() {
    constexpr int size = 64;
    constexpr int square = 16;
    const Vec3 magenta(1.0f, 0.0f, 1.0f);
    const Vec3 blue(0.0f, 0.0f, 1.0f);

    Texture texture;
    texture.width = size;
    texture.height = size;
    texture.rowStride = size * 4;
    texture.bytesPerPixel = 4;
    texture.pixels.assign(size_t(size) * size * 4, 0);
    texture.fullbright.assign(size_t(size) * size, 1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Squares alternate by the parity of their column plus row: texel (16, 0) gives 1 and
            // is magenta, (16, 16) gives 2 and is blue.
            const Vec3& color = ((x / square + y / square) % 2 == 1) ? magenta : blue;
            uint8_t* texel = &texture.pixels[size_t(y) * texture.rowStride + size_t(x) * 4];
            // Blue goes first, matching the byte order of paletteTexture.
            texel[0] = static_cast<uint8_t>(color.z * 255.0f);
            texel[1] = static_cast<uint8_t>(color.y * 255.0f);
            texel[2] = static_cast<uint8_t>(color.x * 255.0f);
            texel[3] = 255;
        }
    }
    return texture;
}

}  // namespace levelray
