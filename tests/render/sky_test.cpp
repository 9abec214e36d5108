#include <gtest/gtest.h>

#include <string>

#include "render/shader.h"
#include "render/sky.h"
#include "tests/support/render_fixtures.h"

namespace levelray {

namespace {

// 4 x 1: the front layer (left half) a hole (index 0, black) and red 100;
// the back layer (right half) blue 40 and 80.
Texture skyTexture() {
    Texture t;
    t.width = 4;
    t.height = 1;
    t.rowStride = 16;
    t.pixels = {0, 0, 0, 255, 0, 0, 100, 255, 40, 0, 0, 255, 80, 0, 0, 255};
    t.fullbright.assign(4, 0);
    return t;
}

}  // namespace

TEST(Sky, LayersAndScroll) {
    const SkyLayers layers = makeSkyLayers(skyTexture());
    ASSERT_EQ(layers.front.width, 2);
    ASSERT_EQ(layers.back.width, 2);
    EXPECT_EQ(layers.opacity, (std::vector<uint8_t>{0, 255}));
    // The hole takes its only opaque neighbour's colour.
    EXPECT_EQ(layers.front.rgb, (std::vector<uint8_t>{100, 0, 0, 100, 0, 0}));
    EXPECT_EQ(layers.back.rgb, (std::vector<uint8_t>{0, 0, 40, 0, 0, 80}));
    EXPECT_EQ(makeSkyLayers(Texture()).back.width, 0);

    EXPECT_EQ(skyScroll(8.0, 0.0), 0.0);
    EXPECT_EQ(skyScroll(8.0, 1.0), 8.0);
    EXPECT_EQ(skyScroll(16.0, 1.0), 16.0);
    EXPECT_EQ(skyScroll(16.0, 9.0), 16.0);  // 144 less 128
    EXPECT_EQ(skyScroll(8.0, 16.25), 2.0);
}

// Worked by hand. A layer is 2 texels wide, so a game unit (1/128 layer) is
// 1/64 texel; texel centres at 0.5 and 1.5, wrapping.
TEST(Sky, SamplesByHand) {
    const SkyLayers layers = makeSkyLayers(skyTexture());
    const struct {
        const char* name;
        Vec3 direction;
        double time;
        float red, blue;
    } cases[] = {
        // Straight up, T = 0: both layers at coordinate 0, halfway between
        // texels 1 and 0: back blue 60, front red 100 at opacity 0.5.
        {"up", Vec3(0, 0, 1), 0.0, 50.0f, 30.0f},
        // T = 1: back at 8 / 64 = 0.125 (texel 1 to 0 by 0.625: 55); front
        // at 0.25 (by 0.75: opacity 0.25).
        {"up at 1 s", Vec3(0, 0, 1), 1.0, 25.0f, 41.25f},
        // (4, 0, 1): n.x = 378 * 4 / |(4, 0, 3)| = 302.4, texel 4.725: texel
        // 0 to 1 by 0.225; back 49, front opacity 0.225.
        {"slanting", Vec3(4, 0, 1), 0.0, 22.5f, 37.975f},
        // Level: n.x = 378, texel 5.90625: texel 1 to 0 by 0.40625.
        {"level", Vec3(1, 0, 0), 0.0, 59.375f, 25.8984375f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 s = sampleSkyLayers(layers, c.direction, c.time);
        EXPECT_NEAR(255.0f * s.x, c.red, 1e-3f);
        EXPECT_NEAR(255.0f * s.z, c.blue, 1e-3f);
        EXPECT_EQ(s.y, 0.0f);
    }
}

// Through the shader: baked draws the game's sky at --time, fog blended on
// as 8-bit colour by the sky share; traced keeps its own sky.
TEST(Sky, PictureCentreByHand) {
    Scene scene;
    scene.textures = {skyTexture()};
    Material m;
    m.textureIndex = 0;
    m.sky = true;
    scene.polygons = {fixtures::quad(Vec3(0, 0, 100), Vec3(0, 1000, 0), Vec3(1000, 0, 0), true, m)};
    const Camera camera = Camera::lookAt(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0));
    auto centre = [&](Lighting lighting, float time) {
        RenderSettings settings = fixtures::unlit();
        settings.lighting = lighting;
        settings.time = time;
        return 255.0f * Shader(settings, scene, scene, camera).traceRay(0.0f, 0.0f);
    };
    Vec3 c = centre(Lighting::baked, 1.0f);
    EXPECT_NEAR(c.x, 25.0f, 1e-3f);
    EXPECT_NEAR(c.z, 41.25f, 1e-3f);
    c = centre(Lighting::full, 0.0f);
    EXPECT_NEAR(c.x, 50.0f, 1e-3f);
    EXPECT_NEAR(c.z, 30.0f, 1e-3f);
    // The software sky of traced: texel 0 is black, so the back layer's 40.
    EXPECT_EQ(centre(Lighting::traced, 1.0f), Vec3(0, 0, 40));

    // Fog colour 0.5 is 128 in 8 bits; half of it over the layers.
    scene.fog.density = 0.01f;
    scene.fog.colour = Vec3(0.5f, 0.5f, 0.5f);
    scene.fog.sky = 0.5f;
    c = centre(Lighting::baked, 1.0f);
    EXPECT_NEAR(c.x, 0.5f * 25.0f + 64.0f, 1e-3f);
    EXPECT_NEAR(c.y, 64.0f, 1e-3f);
    EXPECT_NEAR(c.z, 0.5f * 41.25f + 64.0f, 1e-3f);
    // A sky share of 1: the fog colour alone.
    scene.fog.sky = 1.0f;
    c = centre(Lighting::baked, 1.0f);
    EXPECT_NEAR(c.x, 128.0f, 1e-3f);
    EXPECT_NEAR(c.z, 128.0f, 1e-3f);
}

}  // namespace levelray
