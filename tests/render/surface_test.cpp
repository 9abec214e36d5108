#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/surface.h"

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

}  // namespace

TEST(Surface, ClampColor) {
    EXPECT_EQ(clampColor(Vec3(1.5f, -0.5f, 0.25f)), Vec3(1, 0, 0.25f));
    EXPECT_EQ(clampColor(Vec3(1, 0, 2)), Vec3(1, 0, 1));
}

TEST(Surface, SampleSurface) {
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

TEST(Surface, SampleSkyLayers) {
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
    const Vec3 forward(0, 1, 0);  // the camera's viewing direction
    Ray ray{Vec3(), Vec3(0, 1, 0)};

    SurfaceSample s = sampleSky(scene, m, ray, forward, 1);
    EXPECT_EQ(s.color, color(red));
    EXPECT_TRUE(s.fullbright);

    // Any non-zero channel keeps the front texel.
    scene.textures[0] = makeTexture(6, 3, [&] {
        auto t = texels;
        t[7] = faint;
        return t;
    }());
    s = sampleSky(scene, m, ray, forward, 1);
    EXPECT_EQ(s.color, color(faint));
}

TEST(Surface, SampleSkyGuards) {
    Scene scene;
    scene.textures.push_back(makeTexture(1, 4, std::vector<Rgb>(4, {9, 9, 9})));  // too narrow for two layers
    scene.textures.push_back(Texture{});
    scene.textures.push_back(makeTexture(4, 2, std::vector<Rgb>(8, {0, 255, 0})));
    Material m;
    m.sky = true;
    m.tint = Vec3(0.25f, 0.5f, 2.0f);
    const Vec3 forward(0.6f, 0.0f, 0.8f);
    Ray ray{Vec3(), Vec3(0.0f, 0.6f, 0.8f)};
    for (int index : {-1, 0, 1, 3}) {
        SCOPED_TRACE(index);
        m.textureIndex = index;
        SurfaceSample s = sampleSky(scene, m, ray, forward, 64);
        EXPECT_EQ(s.color, Vec3(0.25f, 0.5f, 1.0f));
        EXPECT_TRUE(s.fullbright);
    }
    // The largest images and a degenerate view still land on a texel.
    m.textureIndex = 2;
    EXPECT_EQ(sampleSky(scene, m, ray, forward, 65535).color, Vec3(0, 1, 0));
    EXPECT_EQ(sampleSky(scene, m, Ray{}, Vec3(), 320).color, Vec3(0, 1, 0));
}

}  // namespace levelray

namespace levelray {

// The game's stand-in: (159, 91, 83) and black in 16-texel squares, nearest,
// offsets kept only on a face with a lightmap.
TEST(Surface, MissingTextureChecker) {
    Material m;
    m.sAxis = Vec3(1, 0, 0);
    m.tAxis = Vec3(0, 1, 0);
    m.sOffset = 8.0f;
    m.tOffset = 0.0f;
    const Vec3 red(159.0f / 255.0f, 91.0f / 255.0f, 83.0f / 255.0f), black(0, 0, 0);
    const struct {
        float x, y;
        bool lit;
        Vec3 expected;
    } rows[] = {
        {0.0f, 0.0f, false, red},    {15.9f, 15.9f, false, red},  {16.0f, 0.0f, false, black},
        {0.0f, 16.0f, false, black}, {16.0f, 16.0f, false, red},  {-0.1f, 0.0f, false, black},
        {-16.0f, -0.1f, false, red}, {8.0f, 0.0f, true, black},   {7.9f, 0.0f, true, red},
        {31.9f, 0.0f, false, black}, {32.0f, 0.0f, false, red},   {40.0f, 20.0f, true, red},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y) + (row.lit ? " lit" : ""));
        const SurfaceSample s = sampleMissingTexture(m, row.lit, Vec3(row.x, row.y, 0));
        EXPECT_EQ(s.color, row.expected);
        EXPECT_TRUE(s.fullbright);
    }

    Scene scene;
    scene.textures.resize(2);
    scene.missingTextures = {0};
    m.textureIndex = 0;
    EXPECT_TRUE(showsMissingTexture(scene, m));
    m.textureIndex = 1;
    EXPECT_FALSE(showsMissingTexture(scene, m));
    m.textureIndex = 2;
    EXPECT_FALSE(showsMissingTexture(scene, m));
    m.textureIndex = -1;
    EXPECT_FALSE(showsMissingTexture(scene, m));
}

}  // namespace levelray
