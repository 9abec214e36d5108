#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelray {

// The one pixel layout, format 0: blue, green, red, alpha (a 0xAARRGGBB
// value, least significant byte first).
struct PixelFormat {
    int bytesPerPixel;
    int red, green, blue, alpha;  // byte offsets inside a pixel
};
inline constexpr PixelFormat kPixelFormat{4, 2, 1, 0, 3};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // row-major, row 0 at the top
    int32_t format = 0;

    Image() = default;
    Image(int32_t width, int32_t height, int32_t format = 0);
};

class OutputFile;

// The identification text of the program's pictures.
inline constexpr const char* tgaText = "Raytraced Quake Level";

std::vector<uint8_t> encodeTga(const Image& image, const std::string& text);
// Writes the TGA file of image (with tgaText) to out, which the caller then
// commits; false, with out.reason(), when a write fails.
bool writeTga(const Image& image, OutputFile& out);

}  // namespace levelray
