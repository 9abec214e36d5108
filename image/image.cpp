#include "image/image.h"

#include "image/output_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace levelray {

Image::Image(int32_t width_, int32_t height_) : width(width_), height(height_) {
    // Sizes are validated by the option parser; a negative one still never allocates.
    if (width > 0 && height > 0)
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(kBytesPerPixel) * static_cast<size_t>(height), 0);
}

Image shrunkToWidth(const Image& image, int32_t maxWidth) {
    constexpr size_t kBytesPerPixel = Image::kBytesPerPixel;
    if (image.width <= maxWidth || image.height <= 0 || maxWidth <= 0) return image;
    const int32_t width = maxWidth;
    const int32_t height =
        std::max<int32_t>(1, int32_t((int64_t(image.height) * width + image.width / 2) / image.width));
    Image out(width, height);
    // The source columns and rows each output pixel covers, whole pixels.
    auto span = [](int32_t i, int32_t to, int32_t from) {
        const int32_t first = int32_t(int64_t(i) * from / to);
        const int32_t last = std::max(first + 1, int32_t(int64_t(i + 1) * from / to));
        return std::make_pair(first, last);
    };
    for (int32_t y = 0; y < height; ++y) {
        const auto [top, bottom] = span(y, height, image.height);
        for (int32_t x = 0; x < width; ++x) {
            const auto [left, right] = span(x, width, image.width);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int32_t sy = top; sy < bottom; ++sy) {
                const uint8_t* row = &image.pixels[(size_t(sy) * size_t(image.width) + size_t(left)) * kBytesPerPixel];
                for (int32_t sx = left; sx < right; ++sx, row += kBytesPerPixel)
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
            }
            const uint64_t count = uint64_t(bottom - top) * uint64_t(right - left);
            uint8_t* pixel = &out.pixels[(size_t(y) * size_t(width) + size_t(x)) * kBytesPerPixel];
            for (int c = 0; c < 4; ++c) pixel[c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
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
