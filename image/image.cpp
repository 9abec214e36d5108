#include "image/image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

const PixelFormat& pixelFormat(int32_t) {
    static const PixelFormat formats[] = {{4, 2, 1, 0, 3}};
    return formats[0];
}

Image::Image(int32_t width_, int32_t height_, int32_t format_) : width(width_), height(height_), format(format_) {
    // Sizes are validated by the option parser; a negative one still never allocates.
    if (width > 0 && height > 0) {
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(pixelFormat(format).bytesPerPixel) *
                          static_cast<size_t>(height),
                      0);
    }
}

namespace {

void put16(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> encodeTga(const Image& image, const std::string& text) {
    const PixelFormat& pf = pixelFormat(image.format);
    const size_t textLength = text.size() > 255 ? 255 : text.size();
    const size_t w = image.width > 0 ? static_cast<size_t>(image.width) : 0;
    const size_t h = image.height > 0 ? static_cast<size_t>(image.height) : 0;

    std::vector<uint8_t> out;
    out.reserve(18 + textLength + w * h * 4);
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
    out.push_back(static_cast<uint8_t>((pf.bytesPerPixel * 8) & 0xFF));
    out.push_back(0);  // origin at the lower left
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(textLength));

    if (image.pixels.size() < w * h * static_cast<size_t>(pf.bytesPerPixel)) return out;
    for (size_t y = h; y-- > 0;) {
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = &image.pixels[(x + y * w) * static_cast<size_t>(pf.bytesPerPixel)];
            out.push_back(p[pf.blue]);
            out.push_back(p[pf.green]);
            out.push_back(p[pf.red]);
            out.push_back(p[pf.alpha]);
        }
    }
    return out;
}

bool writeTga(const Image& image, const std::string& path) {
    const std::vector<uint8_t> bytes = encodeTga(image, "Raytraced Quake Level");

    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;

    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok && !existed) {
        // Only a regular file this call created is removed; devices and
        // files that were there before are left alone.
        struct stat after;
        if (::stat(path.c_str(), &after) == 0 && S_ISREG(after.st_mode)) std::remove(path.c_str());
    }
    return ok;
}
