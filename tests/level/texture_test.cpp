#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "level/palette.h"
#include "level/texture.h"

namespace levelray {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A texture built texel by texel, fullbright where the flag list says so.
Texture makeTexture(int width, int height, const std::vector<Rgb>& texels, const std::vector<uint8_t>& bright = {}) {
    Texture t;
    t.width = width;
    t.height = height;
    t.rowStride = width * 4;
    t.bytesPerPixel = 4;
    t.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        t.pixels[4 * i + 0] = texels[i].b;
        t.pixels[4 * i + 1] = texels[i].g;
        t.pixels[4 * i + 2] = texels[i].r;
        t.pixels[4 * i + 3] = 255;
    }
    t.fullbright = bright.empty() ? std::vector<uint8_t>(size_t(width) * height, 0) : bright;
    return t;
}

Vec3 color(Rgb c) { return Vec3(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); }

void putInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

// A miptex record placed one byte into its buffer (so no field is aligned),
// with its level-0 image `gap` bytes after the head and the buffer ending
// right after that image. Mip levels 1 to 3 point far outside.
struct MipTexBuffer {
    MipTexBuffer(int32_t width, int32_t height, const std::vector<uint8_t>& image, size_t gap = 8) {
        size_t level0 = 40 + gap;
        size = 1 + level0 + image.size();
        bytes.reset(new uint8_t[size]);
        // Sized once and filled in place: gcc 12 misreads a growing insert here.
        std::vector<uint8_t> record(level0 + image.size(), 0x77);
        std::memcpy(record.data(), "test", 5);
        putInt32(record, 16, width);
        putInt32(record, 20, height);
        putInt32(record, 24, int32_t(level0));
        for (int i = 1; i < 4; ++i) putInt32(record, 24 + 4 * size_t(i), 1 << 30);
        std::copy(image.begin(), image.end(), record.begin() + std::ptrdiff_t(level0));
        bytes[0] = 0;
        std::memcpy(bytes.get() + 1, record.data(), record.size());
    }
    const uint8_t* record() const { return bytes.get() + 1; }
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

}  // namespace

TEST(Palette, KnownColours) {
    const uint8_t first[12] = {0, 0, 0, 15, 15, 15, 31, 31, 31, 47, 47, 47};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(quakePalette[i], first[i]) << i;
    EXPECT_EQ(quakePalette[765], 159);
    EXPECT_EQ(quakePalette[766], 91);
    EXPECT_EQ(quakePalette[767], 83);
}

TEST(Texture, DecodeMipTex) {
    std::vector<uint8_t> image(256);
    for (int i = 0; i < 256; ++i) image[size_t(i)] = uint8_t(i);
    MipTexBuffer buffer(16, 16, image);
    Texture t = decodeMipTex(buffer.record(), quakePalette);
    ASSERT_EQ(t.width, 16);
    ASSERT_EQ(t.height, 16);
    EXPECT_EQ(t.rowStride, 64);
    EXPECT_EQ(t.bytesPerPixel, 4);
    ASSERT_EQ(t.pixels.size(), 1024u);
    ASSERT_EQ(t.fullbright.size(), 256u);

    const uint8_t index0[4] = {0, 0, 0, 255};
    const uint8_t index255[4] = {83, 91, 159, 255};
    EXPECT_EQ(std::memcmp(&t.pixels[0], index0, 4), 0);
    EXPECT_EQ(std::memcmp(&t.pixels[4 * 255], index255, 4), 0);
    EXPECT_EQ(t.fullbright[223], 0);
    EXPECT_NE(t.fullbright[224], 0);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.pixels[4 * size_t(i)], quakePalette[3 * i + 2]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 1], quakePalette[3 * i + 1]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 2], quakePalette[3 * i]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 3], 255);
        EXPECT_EQ(t.fullbright[size_t(i)] != 0, i >= 224);
    }
    // Row 1 starts at texel 16 (index 16), one row stride in.
    EXPECT_EQ(texelColor(t, 0, 1), Vec3(quakePalette[48] / 255.0f, quakePalette[49] / 255.0f,
                                        quakePalette[50] / 255.0f));
}

TEST(Texture, DecodeRejectsSizesWithoutTexels) {
    const int32_t sizes[][2] = {{0, 16}, {16, 0}, {-2, -3}, {-4, 4}};
    for (const auto& size : sizes) {
        MipTexBuffer buffer(size[0], size[1], {});
        Texture t = decodeMipTex(buffer.record(), quakePalette);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_TRUE(t.pixels.empty());
        EXPECT_TRUE(t.fullbright.empty());
    }
}

TEST(Texture, Checker) {
    Texture t = makeCheckerTexture();
    ASSERT_EQ(t.width, 64);
    ASSERT_EQ(t.height, 64);
    EXPECT_EQ(t.rowStride, 256);
    const Vec3 blue(0, 0, 1), magenta(1, 0, 1);
    EXPECT_EQ(texelColor(t, 0, 0), blue);
    EXPECT_EQ(texelColor(t, 15, 15), blue);
    EXPECT_EQ(texelColor(t, 16, 0), magenta);
    EXPECT_EQ(texelColor(t, 0, 16), magenta);
    EXPECT_EQ(texelColor(t, 16, 16), blue);
    EXPECT_EQ(texelColor(t, 63, 32), magenta);
    const uint8_t magentaBytes[4] = {255, 0, 255, 255};
    EXPECT_EQ(std::memcmp(&t.pixels[16 * 4], magentaBytes, 4), 0);
    ASSERT_EQ(t.fullbright.size(), 4096u);
    for (uint8_t bit : t.fullbright) EXPECT_NE(bit, 0);
}

TEST(Texture, WrapTexel) {
    struct Case {
        float coordinate;
        int size;
        int expected;
    };
    const Case cases[] = {
        {-0.5f, 8, 7},   {8.4f, 8, 0},   {0.5f, 8, 1},     {0.49f, 8, 0},   {-1.5f, 8, 6},
        {17.0f, 8, 1},   {-8.0f, 8, 0},  {-9.0f, 8, 7},    {3.0f, 1, 0},    {5.0f, 0, 0},
        {5.0f, -3, 0},   {NAN, 8, 0},    {6e9f, 7, int(int64_t(6e9f) % 7)}, {-6e9f, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(wrapTexel(c.coordinate, c.size), c.expected);
    }
    int big = wrapTexel(INFINITY, 5);
    EXPECT_TRUE(big >= 0 && big < 5);
}

TEST(Texture, ClampColor) {
    EXPECT_EQ(clampColor(Vec3(1.5f, -0.5f, 0.25f)), Vec3(1, 0, 0.25f));
    EXPECT_EQ(clampColor(Vec3(1, 0, 2)), Vec3(1, 0, 1));
}

TEST(Texture, SampleSurface) {
    // 3 x 2 texels, so a mix-up of width and height shows.
    const std::vector<Rgb> texels = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {50, 0, 0}, {204, 102, 51}};
    const std::vector<uint8_t> bright = {0, 0, 0, 0, 0, 1};
    Scene scene;
    scene.textures.push_back(makeTexture(3, 2, texels, bright));

    Material m;
    m.textureIndex = 0;
    m.sAxis = Vec3(1, 0, 0);
    m.tAxis = Vec3(0, 1, 0);
    m.sOffset = 0.5f;
    m.tOffset = -1.0f;
    auto uv = m.textureCoordinates(Vec3(2, 3, 4));
    EXPECT_EQ(uv.first, 2.5f);
    EXPECT_EQ(uv.second, 2.0f);

    // u = 1.5 -> column 2, v = 1 -> row 1: the last texel, fullbright.
    SurfaceSample s = sampleSurface(scene, m, Vec3(1, 2, 0));
    EXPECT_EQ(s.color, color(texels[5]));
    EXPECT_TRUE(s.fullbright);
    // u = -0.5 + 0.5 = 0 wraps nothing; v = -1 - 1 = -2 wraps to row 0.
    s = sampleSurface(scene, m, Vec3(-0.5f, -1, 0));
    EXPECT_EQ(s.color, color(texels[0]));
    EXPECT_FALSE(s.fullbright);

    // A tint is added and the sum clamped to [0, 1] per channel.
    m.tint = Vec3(0.9f, -1.0f, 0.1f);
    s = sampleSurface(scene, m, Vec3(1, 2, 0));
    EXPECT_EQ(s.color, Vec3(1.0f, 0.0f, 51 / 255.0f + 0.1f));

    // Untextured, an index past the list and a texture without texels all
    // give the tint, unlit.
    m.tint = Vec3(0.25f, 0.5f, 0.75f);
    scene.textures.push_back(Texture{});
    for (int index : {-1, 2, 1000, 1}) {
        SCOPED_TRACE(index);
        m.textureIndex = index;
        s = sampleSurface(scene, m, Vec3(1, 2, 0));
        EXPECT_EQ(s.color, m.tint);
        EXPECT_FALSE(s.fullbright);
    }
}

TEST(Texture, SampleSkyLayers) {
    // 6 x 3: front layer columns 0-2, back layer columns 3-5. Looking along
    // +y on a 1 x 1 image selects s = 4096, t = 379 * 4096, i.e. front texel
    // (1, 1) and back texel (4, 1).
    const Rgb black{0, 0, 0}, grey{90, 90, 90}, red{255, 0, 0}, faint{0, 0, 1};
    std::vector<Rgb> texels(18, grey);
    texels[7] = black;
    texels[10] = red;
    Scene scene;
    scene.textures.push_back(makeTexture(6, 3, texels));
    Material m;
    m.textureIndex = 0;
    m.sky = true;
    m.tint = Vec3(0.5f, 0.5f, 0.5f);  // not used by the sky
    Camera camera;
    camera.forward = Vec3(0, 1, 0);
    Ray ray{Vec3(), Vec3(0, 1, 0)};

    SurfaceSample s = sampleSky(scene, m, ray, camera, 1, 1);
    EXPECT_EQ(s.color, color(red));
    EXPECT_TRUE(s.fullbright);

    // Any non-zero channel keeps the front texel.
    scene.textures[0] = makeTexture(6, 3, [&] {
        auto t = texels;
        t[7] = faint;
        return t;
    }());
    s = sampleSky(scene, m, ray, camera, 1, 1);
    EXPECT_EQ(s.color, color(faint));
}

TEST(Texture, SampleSkyGuards) {
    Scene scene;
    scene.textures.push_back(makeTexture(1, 4, std::vector<Rgb>(4, {9, 9, 9})));  // too narrow for two layers
    scene.textures.push_back(Texture{});
    scene.textures.push_back(makeTexture(4, 2, std::vector<Rgb>(8, {0, 255, 0})));
    Material m;
    m.sky = true;
    m.tint = Vec3(0.25f, 0.5f, 2.0f);
    Camera camera;
    camera.forward = Vec3(0.6f, 0.0f, 0.8f);
    Ray ray{Vec3(), Vec3(0.0f, 0.6f, 0.8f)};
    for (int index : {-1, 0, 1, 3}) {
        SCOPED_TRACE(index);
        m.textureIndex = index;
        SurfaceSample s = sampleSky(scene, m, ray, camera, 64, 64);
        EXPECT_EQ(s.color, Vec3(0.25f, 0.5f, 1.0f));
        EXPECT_TRUE(s.fullbright);
    }
    // The largest images and a degenerate view still land on a texel.
    m.textureIndex = 2;
    EXPECT_EQ(sampleSky(scene, m, ray, camera, 65535, 65535).color, Vec3(0, 1, 0));
    EXPECT_EQ(sampleSky(scene, m, Ray{}, Camera{}, 320, 240).color, Vec3(0, 1, 0));
}

}  // namespace levelray
