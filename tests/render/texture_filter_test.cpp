#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/pixel.h"
#include "render/shader.h"
#include "render/texture_filter.h"
#include "tests/support/render_fixtures.h"

namespace levelray {

namespace {

// A texture of width x height texels whose red channel is `red` (rows from
// the top); green and blue 0. Texels listed in `bright` glow by themselves.
Texture redTexture(int32_t width, int32_t height, const std::vector<uint8_t>& red,
                   const std::vector<size_t>& bright = {}) {
    Texture t;
    t.width = width;
    t.height = height;
    t.rowStride = width * 4;
    t.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    for (size_t k = 0; k < red.size(); ++k) {
        t.pixels[k * 4 + 2] = red[k];
        t.pixels[k * 4 + 3] = 255;
    }
    t.fullbright.assign(size_t(width) * size_t(height), 0);
    for (size_t k : bright) t.fullbright[k] = 1;
    return t;
}

std::vector<uint8_t> reds(const MipChain::Level& level) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k < level.rgb.size(); k += 3) out.push_back(level.rgb[k]);
    return out;
}

}  // namespace

// The chain the engine builds: the width halved, then the height, each by
// 2-texel averages rounded down, to 1 x 1; the self-lit texels apart.
TEST(TextureFilter, MipChainByHand) {
    // 4 x 2:   10  21 200 255
    //          31  40   0   1
    const FilteredTexture f = makeFilteredTexture(redTexture(4, 2, {10, 21, 200, 255, 31, 40, 0, 1}), true);
    ASSERT_EQ(f.lit.levels.size(), 3u);
    EXPECT_FALSE(f.anyBright);
    EXPECT_TRUE(f.bright.levels.empty());
    const MipChain::Level& one = f.lit.levels[1];
    EXPECT_EQ(one.width, 2);
    EXPECT_EQ(one.height, 1);
    // Across: 15 227 / 35 0; down: (15 + 35) / 2 = 25, (227 + 0) / 2 = 113.
    EXPECT_EQ(reds(one), (std::vector<uint8_t>{25, 113}));
    EXPECT_EQ(f.lit.levels[2].width, 1);
    EXPECT_EQ(reds(f.lit.levels[2]), (std::vector<uint8_t>{69}));  // (25 + 113) / 2

    // Down a single column: only the height halves; an odd last texel is dropped.
    const FilteredTexture column = makeFilteredTexture(redTexture(1, 3, {9, 20, 250}), true);
    ASSERT_EQ(column.lit.levels.size(), 2u);
    EXPECT_EQ(reds(column.lit.levels[1]), (std::vector<uint8_t>{14}));

    // Self-lit texels go black in the lit chain and alone into their own.
    const FilteredTexture split = makeFilteredTexture(redTexture(2, 1, {100, 255}, {1}), true);
    ASSERT_TRUE(split.anyBright);
    EXPECT_EQ(reds(split.lit.levels[0]), (std::vector<uint8_t>{100, 0}));
    EXPECT_EQ(reds(split.bright.levels[0]), (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(reds(split.lit.levels[1]), (std::vector<uint8_t>{50}));
    EXPECT_EQ(reds(split.bright.levels[1]), (std::vector<uint8_t>{127}));

    // A see-through texel takes the mean of its opaque neighbours (rounded
    // down), so that its own colour never bleeds into the filtered edge.
    const std::vector<uint8_t> clear = {0, 1, 0, 0, 0, 0};
    const FilteredTexture fence = makeFilteredTexture(redTexture(3, 2, {30, 255, 91, 0, 0, 0}), true, &clear);
    EXPECT_EQ(reds(fence.lit.levels[0]), (std::vector<uint8_t>{30, 15, 91, 0, 0, 0}));  // (30 + 91 + 6 x 0) / 8

    // Skins keep level 0 only; a texture without texels gives nothing.
    EXPECT_EQ(makeFilteredTexture(redTexture(4, 2, {}), false).lit.levels.size(), 1u);
    EXPECT_TRUE(makeFilteredTexture(Texture(), true).lit.levels.empty());
}

TEST(TextureFilter, TrilinearReads) {
    const FilteredTexture f = makeFilteredTexture(redTexture(2, 2, {0, 200, 100, 50}), true);
    // Level 1: (100 + 75) / 2 = 87.
    const struct {
        float u, v, lambda, red;
    } cases[] = {
        {0.5f, 0.5f, -3.0f, 0.0f},    // a texel centre, magnified
        {1.5f, 0.5f, 0.0f, 200.0f},   // lambda 0 still reads level 0
        {1.0f, 0.5f, 0.0f, 100.0f},   // between two centres
        {2.5f, 2.5f, 0.0f, 0.0f},     // wrapping
        {0.0f, 0.5f, 0.0f, 100.0f},   // between the last and the first, wrapping
        {0.5f, 0.5f, 1.0f, 87.0f},    // level 1
        {0.5f, 0.5f, 9.0f, 87.0f},    // past the chain: its last level
        {0.5f, 0.5f, 0.25f, 21.75f},  // a quarter of the way to level 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + " " + std::to_string(c.v) + " " + std::to_string(c.lambda));
        const Vec3 s = sampleTrilinear(f.lit, c.u, c.v, c.lambda);
        EXPECT_NEAR(s.x, c.red / 255.0f, 1e-6f);
        EXPECT_EQ(s.y, 0.0f);
    }
}

namespace {

// A wall 2000 units on a side facing the camera (at the origin, looking
// along +x) at `distance`, one texel a unit, s along +y and t down, offsets
// half a texel so the centre ray meets the centre of texel (0, 0).
Scene wallScene(float distance, const Texture& texture) {
    Scene scene;
    scene.textures = {texture};
    Material m;
    m.textureIndex = 0;
    m.sAxis = Vec3(0, 1, 0);
    m.tAxis = Vec3(0, 0, -1);
    m.sOffset = 0.5f;
    m.tOffset = 0.5f;
    scene.polygons = {fixtures::quad(Vec3(distance, 0, 0), Vec3(0, 0, 1000), Vec3(0, 1000, 0), true, m)};
    return scene;
}

// A 4 x 4 picture's red channel, 0-255, without the pixel's truncation.
std::vector<float> picture(const Scene& scene, Lighting lighting, TextureFilter filter) {
    RenderSettings settings = fixtures::unlit();
    settings.width = settings.height = 4;
    settings.lighting = lighting;
    settings.textureFilter = filter;
    const Camera camera = fixtures::forwardCamera();
    const Shader shader(settings, scene, scene, camera);
    std::vector<float> out;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            out.push_back(255.0f * shader.traceRay(pixelNdcX(x, 0.5f, 4.0f), pixelNdcY(y, 0.5f, 4.0f)).x);
    return out;
}

}  // namespace

// Small pictures worked out by hand. 2 x 2 texture, red
//   0 200      level 1 (1 x 1): (100 + 75) / 2 = 87
//   100 50
// Far away a pixel spans hundreds of texels and reads the last level; near,
// a fraction of one, read bilinearly at level 0. A self-lit texel (200)
// keeps its brightness where the light is 0 (full lighting without its
// light), and its own chain gives the far wall (100 + 0) / 2 = 50.
TEST(TextureFilter, PicturesByHand) {
    const Texture plain = redTexture(2, 2, {0, 200, 100, 50});
    const Texture glowing = redTexture(2, 2, {0, 200, 100, 50}, {1});
    Texture skin = plain;
    skin.skin = true;
    for (float v : picture(wallScene(1000.0f, plain), Lighting::baked, TextureFilter::game)) EXPECT_NEAR(v, 87.0f, 1e-3f);
    for (float v : picture(wallScene(1000.0f, glowing), Lighting::full, TextureFilter::game))
        EXPECT_NEAR(v, 50.0f, 1e-3f);

    // The centre ray (ndc 0, 0) up close: the centre of texel (0, 0).
    const struct {
        const char* name;
        const Texture* texture;
        float distance, ndcX;
        Lighting lighting;
        TextureFilter filter;
        float red;
    } cases[] = {
        {"texel centre", &plain, 1.0f, 0.0f, Lighting::baked, TextureFilter::game, 0.0f},
        // Nearest rounds (0.5, 0.5) up to texel (1, 1).
        {"nearest", &plain, 1.0f, 0.0f, Lighting::baked, TextureFilter::nearest, 50.0f},
        // A skin's texel k is centred on coordinate k: u 1 lies between
        // texels 0 and 1, v 1 between the rows: the mean of all four.
        {"skin", &skin, 1.0f, 0.0f, Lighting::baked, TextureFilter::game, 87.5f},
        // Far away a skin still reads level 0.
        {"far skin", &skin, 1000.0f, 0.0f, Lighting::baked, TextureFilter::game, 87.5f},
        // Unlit but for the self-lit texel: half a texel across, its colour halves.
        {"self-lit", &glowing, 1.0f, 0.5f / 0.8659637f, Lighting::full, TextureFilter::game, 100.0f},
        {"self-lit centre", &glowing, 1.0f, 1.0f / 0.8659637f, Lighting::full, TextureFilter::game, 200.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings settings = fixtures::unlit();
        settings.width = settings.height = 4;
        settings.lighting = c.lighting;
        settings.textureFilter = c.filter;
        const Scene scene = wallScene(c.distance, *c.texture);
        const Shader shader(settings, scene, scene, fixtures::forwardCamera());
        EXPECT_NEAR(255.0f * shader.traceRay(c.ndcX, 0.0f).x, c.red, 1e-3f);
    }
}

}  // namespace levelray
