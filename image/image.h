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

// Writes the TGA file of an image while it is being made: the file holds the
// rows from the bottom up, so each call writes the rows of the first
// `finished` from the bottom that it has not written yet, gathered into
// pieces of a quarter megabyte; finish() writes the rest. The same bytes as
// writeTga. False, with out.reason(), once a write has failed.
class TgaStream {
public:
    TgaStream(const Image& image, OutputFile& out);
    bool write(size_t finished);
    bool finish();

private:
    bool flush();

    const Image& image_;
    OutputFile& out_;
    std::vector<uint8_t> piece_;
    size_t rows_;         // rows the file holds
    size_t written_ = 0;  // rows gathered, from the bottom
    bool ok_ = true;
};

}  // namespace levelray
