/*
 * These tests follow one pixel from its sample positions to its four stored bytes: offsets inside
 * the pixel, their place on the view from -1 to 1, the average of the traced colours, and the
 * packing into blue, green, red and alpha. The later tests use a fixture that owns scene, camera
 * and image; a test adds polygons first, then processes a pixel and reads the bytes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/render_fixtures.h"
#include "render/pixel.h"
#include "render/shader.h"

namespace levelray {

using fixtures::forwardCamera;
using fixtures::quad;
using fixtures::tinted;
using fixtures::unlit;

namespace {

// Shift 24 reads alpha, 16 red, 8 green and 0 blue.
uint8_t channel(uint32_t packed, int shift) { return static_cast<uint8_t>((packed >> shift) & 0xFFu); }



}  // namespace

TEST(PackPixel, ConvertsEachChannelByClampingAndTruncating) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Scaling by 255 drops the fraction: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and so 254.
    // NaN has to land on the upper bound, since converting it to an integer directly would be
    // undefined.
    const struct {
        float value;
        uint8_t byte;
    } cases[] = {{0.5f, 127},  {1.0f, 255}, {1.5f, 255}, {inf, 255}, {nan, 255}, {0.0f, 0},
                 {-0.2f, 0},   {-inf, 0},   {0.25f, 63}, {0.999f, 254}};
    for (const auto& c : cases) {
        // The same value in each channel position in turn; the others stay 0.
        EXPECT_EQ(packPixel(c.value, 0, 0), 0xFF000000u | uint32_t{c.byte} << 16) << c.value;
        EXPECT_EQ(packPixel(0, c.value, 0), 0xFF000000u | uint32_t{c.byte} << 8) << c.value;
        EXPECT_EQ(packPixel(0, 0, c.value), 0xFF000000u | uint32_t{c.byte}) << c.value;
    }
    // Alpha stays 255 with out-of-range values in all three channels, so none of them spills into
    // the top byte.
    EXPECT_EQ(channel(packPixel(nan, -1, 2), 24), 255);
}

TEST(PixelNdc, MapsSamplePositionsOntoTheView) {
    // Two columns, pixel centres.
    EXPECT_EQ(pixelNdcX(0, 0.5f, 2.0f), -0.5f);
    // (1 + 0.5) / 2 is 0.75 of the width, and 2 * 0.75 - 1 = 0.5.
    EXPECT_EQ(pixelNdcX(1, 0.5f, 2.0f), 0.5f);
    // Image edges.
    EXPECT_EQ(pixelNdcX(0, 0.0f, 640.0f), -1.0f);
    EXPECT_EQ(pixelNdcX(639, 1.0f, 640.0f), 1.0f);
    // Rows count downwards while the view's y points up, so the top edge of row 0 is +1 and the
    // bottom edge of the last row is -1.
    EXPECT_EQ(pixelNdcY(0, 0.0f, 480.0f), 1.0f);
    EXPECT_EQ(pixelNdcY(479, 1.0f, 480.0f), -1.0f);
    // A single row sits on the horizon; row y of H gets 1 - (2y + 1) / H.
    EXPECT_EQ(pixelNdcY(0, 0.5f, 1.0f), 0.0f);
    EXPECT_EQ(pixelNdcY(0, 0.5f, 4.0f), 0.75f);
    EXPECT_EQ(pixelNdcY(3, 0.5f, 4.0f), -0.75f);
}

TEST(SampleOffsets, CellCentresFromTheLastCellBackwards) {
    const struct {
        int detail;
        // Compared index by index, so the order counts too: x is the outer loop, y the inner one,
        // both from the last cell down. For detail 2 the centres are (1 + 0.5) / 2 = 0.75 and
        // 0.25.
        std::vector<std::pair<float, float>> expected;
    } cases[] = {
        {-1, {}},
        {0, {}},
        {1, {{0.5f, 0.5f}}},
        {2, {{0.75f, 0.75f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.25f, 0.25f}}},
    };
    for (const auto& c : cases) {
        const std::vector<SampleOffset> offsets = makeSampleOffsets(c.detail);
        // Stops here on a wrong count, before the loop indexes the expected list.
        ASSERT_EQ(offsets.size(), c.expected.size()) << c.detail;
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(offsets[i].x, c.expected[i].first) << c.detail << " #" << i;
            EXPECT_EQ(offsets[i].y, c.expected[i].second) << c.detail << " #" << i;
        }
    }
    // Centres such as 1/6 have no exact float, so only the count and the open range 0..1 are
    // checked.
    const std::vector<SampleOffset> three = makeSampleOffsets(3);
    ASSERT_EQ(three.size(), 9u);
    for (const SampleOffset& o : three) {
        EXPECT_GT(o.x, 0.0f);
        EXPECT_LT(o.x, 1.0f);
        EXPECT_GT(o.y, 0.0f);
        EXPECT_LT(o.y, 1.0f);
    }
}

namespace {

struct PixelFixture {
    Scene scene;
    Camera camera = forwardCamera();
    Image image;
    int detail;

    PixelFixture(int width, int height, int detail_) : image(width, height), detail(detail_) {
        // With an ambient level of 1 and no lights, a surface shows its plain tint.
        scene.lights.ambient = 1.0f;
    }

    // Traces one pixel of the scene as it is now.
    void process(Pixel pixel) {
        // The shader is built anew for each call, and the one scene serves both as what is seen
        // and as what casts shadows.
        const Shader shader(unlit(), scene, scene, camera);
        PixelContext(image, shader, detail).process(pixel);
    }

    std::vector<uint8_t> bytes(size_t at) const { return {image.pixels.begin() + at, image.pixels.begin() + at + 4}; }
};

}  // namespace

TEST(PixelTask, StoresBlueGreenRedAlphaAtTheInputOffset) {
    PixelFixture f(2, 2, 1);
    f.scene.polygons.push_back(quad({10, 0, 0}, {0, 0, 50}, {0, 50, 0}, true, tinted({0.5f, 0.25f, 1.0f})));
    // The third number is the byte offset of the pixel: 4 * (0 * 2 + 1) = 4.
    f.process(Pixel{1, 0, 4});
    EXPECT_EQ(f.bytes(4), (std::vector<uint8_t>{255, 63, 127, 255}));
    for (size_t at : {0u, 8u, 12u}) EXPECT_EQ(f.bytes(at), (std::vector<uint8_t>(4, 0))) << at;
}

TEST(PixelTask, AveragesTheSupersamples) {
    // One pixel, four samples at ndc (+-0.5, +-0.5). A red square covers the
    // right half of the view, a farther green one the upper half: the samples
    // see red, red, green and nothing.
    PixelFixture f(1, 1, 2);
    f.scene.polygons.push_back(quad({10, -25, 0}, {0, 0, 50}, {0, 24, 0}, true, tinted({1, 0, 0})));
    f.scene.polygons.push_back(quad({20, 0, 25}, {0, 0, 24}, {0, 50, 0}, true, tinted({0, 1, 0})));
    f.process(Pixel{0, 0, 0});
    // The sample that meets nothing still counts in the divisor: red 2/4 gives 127, green 1/4
    // gives 63.
    EXPECT_EQ(f.bytes(0), (std::vector<uint8_t>{0, 63, 127, 255}));
}

TEST(PixelTask, NoSamplesGiveAnOpaqueBlackPixel) {
    PixelFixture f(1, 1, 0);
    f.scene.polygons.push_back(quad({10, 0, 0}, {0, 0, 50}, {0, 50, 0}, true, tinted({1, 1, 1})));
    // The filler 7 shows that the pixel really is written, as black, and not just left alone.
    f.image.pixels.assign(4, 7);
    f.process(Pixel{0, 0, 0});
    EXPECT_EQ(f.bytes(0), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(PixelTask, InputOutsideTheImageWritesNothing) {
    PixelFixture f(1, 1, 1);
    f.image.pixels.assign(4, 7);
    // Offset 4 is one past the four bytes of this image, and -4 in the next call lies before them;
    // a write at either would leave the buffer.
    f.process(Pixel{1, 0, 4});
    f.process(Pixel{0, -1, -4});
    EXPECT_EQ(f.bytes(0), (std::vector<uint8_t>(4, 7)));
}

}  // namespace levelray
