#include <gtest/gtest.h>

#include "image/image.h"

namespace levelray {

namespace {

void setPixel(Image& image, int32_t x, int32_t y, uint8_t value) {
    uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * Image::kBytesPerPixel];
    p[0] = p[1] = p[2] = value;
    p[3] = 255;
}

uint8_t pixel(const Image& image, int32_t x, int32_t y) {
    return image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * Image::kBytesPerPixel];
}

}  // namespace

TEST(Image, ShrunkToWidthAveragesWhatEachPixelCovers) {
    // 800 x 4: the left half white, the right black, one grey column pair.
    Image wide(800, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 800; ++x) setPixel(wide, x, y, x < 400 ? 255 : 0);
    setPixel(wide, 600, 0, 100);
    const Image small = shrunkToWidth(wide, 400);
    ASSERT_EQ(small.width, 400);
    ASSERT_EQ(small.height, 2);
    EXPECT_EQ(pixel(small, 0, 0), 255);
    EXPECT_EQ(pixel(small, 199, 1), 255);
    EXPECT_EQ(pixel(small, 200, 1), 0);
    EXPECT_EQ(pixel(small, 300, 0), 25);  // (100 + 0 + 0 + 0) / 4
    EXPECT_EQ(small.pixels[3], 255);

    // Widths that do not divide, a strip that keeps a row, and pictures no wider.
    const Image odd = shrunkToWidth(Image(1001, 3), 400);
    EXPECT_EQ(odd.width, 400);
    EXPECT_EQ(odd.height, 1);
    EXPECT_EQ(odd.pixels.size(), 400u * 4u);
    EXPECT_EQ(shrunkToWidth(Image(4000, 1), 400).height, 1);
    const Image narrow = shrunkToWidth(wide, 800);
    EXPECT_EQ(narrow.width, 800);
    EXPECT_TRUE(narrow.pixels == wide.pixels);
    EXPECT_EQ(shrunkToWidth(Image(0, 0), 400).width, 0);
}

}  // namespace levelray
