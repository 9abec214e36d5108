#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixel format 0: blue, green, red, alpha (a 0xAARRGGBB value, least significant byte first).
struct PixelFormat {
    int bytesPerPixel;
    int red, green, blue, alpha;  // byte offsets inside a pixel
};

const PixelFormat& pixelFormat(int32_t format);

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // row-major, row 0 at the top
    int32_t format = 0;

    Image() = default;
    Image(int32_t width, int32_t height, int32_t format = 0);
};

std::vector<uint8_t> encodeTga(const Image& image, const std::string& text);
// False when the file cannot be opened, written, flushed or closed.
bool writeTga(const Image& image, const std::string& path);
