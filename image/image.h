#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levelray {

// A picture of 32-bit pixels, each blue, green, red, alpha (a 0xAARRGGBB
// value, least significant byte first): the byte order of a TGA file's.
struct Image {
    static constexpr int32_t kBytesPerPixel = 4;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // row-major, row 0 at the top

    Image() = default;
    Image(int32_t width, int32_t height);
};

// The picture made at most `maxWidth` pixels wide, its shape kept (at
// least one pixel high): each pixel the mean of the pixels it covers. A
// picture no wider is copied as it is.
Image shrunkToWidth(const Image& image, int32_t maxWidth);

class OutputFile;

// The identification text of the program's pictures.
inline constexpr const char* tgaText = "Raytraced Quake Level";

std::vector<uint8_t> encodeTga(const Image& image, const std::string& text);
// Writes the TGA file of image (with tgaText) to out, which the caller then
// commits; false, with out.reason(), when a write fails.
bool writeTga(const Image& image, OutputFile& out);

// Writes a picture file while its image is being made, row by row in the
// order the file holds them: write(finished) takes the rows of the first
// `finished` in that order that it has not taken yet, finish() the rest. The
// same bytes as the file written whole; false once a write has failed (with
// out.reason()) or the encoder has given up.
class PictureStream {
public:
    virtual ~PictureStream() = default;
    // True when the file holds the top row first, false for the bottom row first.
    virtual bool fromTop() const = 0;
    virtual bool write(size_t finished) = 0;
    virtual bool finish() = 0;
};

// The TGA file: rows from the bottom up, gathered into pieces of a quarter
// megabyte.
class TgaStream final : public PictureStream {
public:
    TgaStream(const Image& image, OutputFile& out);
    bool fromTop() const override { return false; }
    bool write(size_t finished) override;
    bool finish() override;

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
