#include "image/image.h"

#include "image/output_file.h"

#include <cstdio>

namespace levelray {

Image::Image(int32_t width_, int32_t height_) : width(width_), height(height_) {
    // Sizes are validated by the option parser; a negative one still never allocates.
    if (width > 0 && height > 0)
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(kBytesPerPixel) * static_cast<size_t>(height), 0);
}

namespace {

void put16(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

namespace {

// The 18 header bytes and the identification text (cut to 255 bytes).
std::vector<uint8_t> tgaHeader(const Image& image, const std::string& text) {
    const size_t textLength = text.size() > 255 ? 255 : text.size();
    std::vector<uint8_t> out;
    out.reserve(18 + textLength);
    out.push_back(static_cast<uint8_t>(textLength));
    out.push_back(0);  // no colour map
    out.push_back(2);  // uncompressed true-colour
    put16(out, 0);
    put16(out, 0);
    out.push_back(0);
    put16(out, 0);
    put16(out, 0);
    put16(out, image.width);
    put16(out, image.height);
    out.push_back(static_cast<uint8_t>(Image::kBytesPerPixel * 8));
    out.push_back(0);  // origin at the lower left
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(textLength));
    return out;
}

size_t tgaRows(const Image& image) {
    const size_t w = image.width > 0 ? static_cast<size_t>(image.width) : 0;
    const size_t h = image.height > 0 ? static_cast<size_t>(image.height) : 0;
    // An image without its pixel bytes writes only its header.
    return image.pixels.size() < w * h * static_cast<size_t>(Image::kBytesPerPixel) ? 0 : h;
}

// Appends picture row y (0 at the top): the file's pixels are the image's,
// blue, green, red, alpha.
void appendTgaRow(const Image& image, size_t y, std::vector<uint8_t>& out) {
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(Image::kBytesPerPixel);
    const uint8_t* row = image.pixels.data() + y * rowBytes;
    out.insert(out.end(), row, row + rowBytes);
}

}  // namespace

std::vector<uint8_t> encodeTga(const Image& image, const std::string& text) {
    std::vector<uint8_t> out = tgaHeader(image, text);
    const size_t rows = tgaRows(image);
    out.reserve(out.size() + rows * static_cast<size_t>(image.width > 0 ? image.width : 0) * 4);
    // Rows from the bottom of the picture up.
    for (size_t y = rows; y-- > 0;) appendTgaRow(image, y, out);
    return out;
}

bool writeTga(const Image& image, OutputFile& out) { return TgaStream(image, out).finish(); }

namespace {

// Few writes, one buffer that stays in the cache, and the picture is never
// held twice.
constexpr size_t kTgaPiece = size_t(1) << 18;

}  // namespace

TgaStream::TgaStream(const Image& image, OutputFile& out)
    : image_(image), out_(out), piece_(tgaHeader(image, tgaText)), rows_(tgaRows(image)) {
    piece_.reserve(kTgaPiece + static_cast<size_t>(image.width > 0 ? image.width : 0) * 4);
}

bool TgaStream::flush() {
    if (ok_ && !piece_.empty()) ok_ = out_.write(piece_.data(), piece_.size());
    piece_.clear();
    return ok_;
}

bool TgaStream::write(size_t finished) {
    const size_t until = finished < rows_ ? finished : rows_;
    while (ok_ && written_ < until) {
        appendTgaRow(image_, rows_ - 1 - written_, piece_);
        ++written_;
        if (piece_.size() >= kTgaPiece) flush();
    }
    return ok_;
}

bool TgaStream::finish() {
    write(rows_);
    return flush();
}

}  // namespace levelray
