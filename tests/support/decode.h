#pragma once

// Decoders for the tests: what the encoders wrote, read back with the same
// libraries, as format 0 pictures (blue, green, red, 255); an empty picture
// when the bytes do not decode.

#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <png.h>
#ifdef LEVELRAY_HAVE_WEBP
#include <webp/decode.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "image/image.h"

namespace levelray {

inline Image decodePng(const std::vector<uint8_t>& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return Image();
    EXPECT_EQ(png.format, PNG_FORMAT_RGB) << "8-bit RGB without alpha";
    png.format = PNG_FORMAT_BGRA;
    Image image(int32_t(png.width), int32_t(png.height));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return Image();
    return image;
}

inline Image decodeJpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return Image();
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    Image image(int32_t(info.output_width), int32_t(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + size_t(info.output_scanline) * size_t(image.width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

#ifdef LEVELRAY_HAVE_WEBP
inline Image decodeWebp(const std::vector<uint8_t>& bytes) {
    int width = 0, height = 0;
    uint8_t* decoded = WebPDecodeBGRA(bytes.data(), bytes.size(), &width, &height);
    if (!decoded) return Image();
    Image image(width, height);
    image.pixels.assign(decoded, decoded + size_t(width) * size_t(height) * 4);
    WebPFree(decoded);
    return image;
}
#endif

// Mean absolute difference per colour channel.
inline double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    }
    return sum / (double(a.pixels.size()) * 0.75);
}

// The picture of a TGA file as the program writes it (rows from the bottom
// up), as format 0; empty when the bytes are no such file.
inline Image decodeTga(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 18 || bytes[2] != 2 || bytes[16] != 32) return Image();
    const int32_t width = bytes[12] | (bytes[13] << 8), height = bytes[14] | (bytes[15] << 8);
    const size_t start = 18 + size_t(bytes[0]);
    const size_t row = size_t(width) * 4;
    if (bytes.size() != start + row * size_t(height)) return Image();
    Image image(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(bytes.begin() + long(start + row * size_t(height - 1 - y)), row,
                    image.pixels.begin() + long(row * size_t(y)));
    return image;
}

}  // namespace levelray
