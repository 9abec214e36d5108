#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/warp.h"

namespace levelray {

namespace {

// 64 x 64 texels, red 4x and green 4y at texel (x, y).
Texture gradient() {
    Texture t;
    t.width = t.height = 64;
    t.rowStride = 256;
    t.pixels.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &t.pixels[size_t(y) * 256 + size_t(x) * 4];
            p[0] = 0;
            p[1] = uint8_t(4 * y);
            p[2] = uint8_t(4 * x);
            p[3] = 255;
        }
    t.fullbright.assign(64 * 64, 0);
    return t;
}

}  // namespace

TEST(Warp, ImageSideAndPhase) {
    EXPECT_EQ(warpImageSide(640, 480), 256);
    EXPECT_EQ(warpImageSide(1024, 768), 512);
    EXPECT_EQ(warpImageSide(320, 240), 128);
    EXPECT_EQ(warpImageSide(1280, 720), 512);
    EXPECT_EQ(warpImageSide(160, 120), 64);
    EXPECT_EQ(warpImageSide(0, 0), 1);
    EXPECT_EQ(warpPhase(1.0), 40);
    EXPECT_EQ(warpPhase(0.98), 39);
    EXPECT_EQ(warpPhase(1.01), 41);
    EXPECT_EQ(warpPhase(0.0), 0);
    EXPECT_EQ(warpPhase(2.0 * 3.14159265358979323846), 0);  // one period: 256 steps
    // Grid lines 16 units apart, 8 sin of the table, linear between.
    EXPECT_FLOAT_EQ(warpOffset(32.0f, 0), 8.0f);
    EXPECT_FLOAT_EQ(warpOffset(96.0f, 0), -8.0f);
    EXPECT_NEAR(warpOffset(0.0f, 64), 8.0f, 1e-6f);
    EXPECT_NEAR(warpOffset(24.0f, 0), 0.5f * (8.0f * std::sin(2.0f * 3.14159265f * 32.0f / 256.0f) + 8.0f), 1e-5f);
    EXPECT_NEAR(warpOffset(-96.0f, 0), 8.0f, 1e-5f);
}

// A 2 x 2 warp image at T = 0 (phase 0): texel centres at canvas 32 and 96,
// where w is +8 and -8. Texel (i, j) reads the source at
// (x + w(y), y + w(x)) between two texels: red and green 4 (c - 0.5).
TEST(Warp, SmallImageByHand) {
    const WarpImage image = makeWarpImage(gradient(), 2, 0.0);
    ASSERT_EQ(image.levels.size(), 2u);
    ASSERT_EQ(image.levels[0].width, 2);
    const struct {
        int i, j;
        uint8_t red, green;
    } rows[] = {
        {0, 0, 158, 158},  // U 40, V 40
        {1, 0, 158, 94},   // U 104 (40), V 24
        {0, 1, 94, 158},   // U 24, V 104 (40)
        {1, 1, 94, 94},    // U 88 (24), V 88 (24)
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.i) + ", " + std::to_string(row.j));
        const uint8_t* p = &image.levels[0].rgb[size_t(row.j * 2 + row.i) * 3];
        EXPECT_EQ(p[0], row.red);
        EXPECT_EQ(p[1], row.green);
        EXPECT_EQ(p[2], 0);
    }
    // The box level: the mean of the four.
    EXPECT_EQ(image.levels[1].width, 1);
    EXPECT_EQ(image.levels[1].rgb[0], 126);
    EXPECT_EQ(image.levels[1].rgb[1], 126);

    // Read back: level 0 at a texel centre, level 1, and halfway between them.
    const Vec3 at0 = sampleWarpImage(image, 0.5f, 0.5f, -1.0f);
    EXPECT_FLOAT_EQ(at0.x, 158.0f / 255.0f);
    EXPECT_FLOAT_EQ(at0.y, 158.0f / 255.0f);
    EXPECT_FLOAT_EQ(sampleWarpImage(image, 1.5f, 0.5f, 0.0f).y, 94.0f / 255.0f);
    EXPECT_FLOAT_EQ(sampleWarpImage(image, 0.5f, 0.5f, 1.0f).x, 126.0f / 255.0f);
    EXPECT_FLOAT_EQ(sampleWarpImage(image, 0.5f, 0.5f, 7.0f).x, 126.0f / 255.0f);
    EXPECT_NEAR(sampleWarpImage(image, 0.5f, 0.5f, 0.5f).x, 142.0f / 255.0f, 1e-6f);
    // Between two texel centres, wrapping: the mean of both.
    EXPECT_NEAR(sampleWarpImage(image, 2.0f, 0.5f, 0.0f).y, 126.0f / 255.0f, 1e-6f);

    // A texture without texels makes no image.
    EXPECT_TRUE(makeWarpImage(Texture(), 2, 1.0).levels.empty());
}

// Only the textures of liquid faces get an image.
TEST(Warp, LiquidTexturesOnly) {
    Scene scene;
    scene.textures = {gradient(), gradient(), Texture()};
    Polygon liquid, solid, empty;
    liquid.material.textureIndex = 0;
    solid.material.textureIndex = 1;
    solid.solid = true;
    empty.material.textureIndex = 2;
    scene.polygons = {liquid, solid, empty};
    const LiquidWarps warps(scene, 1.0, 640, 480);
    EXPECT_EQ(warps.side(), 256);
    ASSERT_NE(warps.find(0), nullptr);
    EXPECT_EQ(warps.find(0)->levels.size(), 9u);
    EXPECT_EQ(warps.find(1), nullptr);
    EXPECT_EQ(warps.find(2), nullptr);
    EXPECT_EQ(warps.find(3), nullptr);
    EXPECT_EQ(warps.find(-1), nullptr);
}

}  // namespace levelray
