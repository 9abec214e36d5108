#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/loader.h"
#include "level/palette.h"
#include "render/shader.h"
#include "tests/support/level_fixtures.h"

namespace levelray {

namespace {

using bspwriter::LevelWriter;

constexpr uint8_t kFenceTexel = 3;
constexpr uint8_t kWallTexel = 150;

// A wall facing -x at distance x from the camera (at the origin, looking along +x).
bspwriter::FaceDesc wallAt(float x, int32_t texture, float sOffset) {
    bspwriter::FaceDesc face;
    face.corners = {Vec3(x, 32, -32), Vec3(x, 32, 32), Vec3(x, -32, 32), Vec3(x, -32, -32)};
    face.texture = texture;
    face.hasAxes = true;
    face.axes = {Vec3(0, 1, 0), sOffset, Vec3(0, 0, -1), 0.0f};
    return face;
}

// A fence of two texel columns, the first see-through, 32 units ahead, in
// front of a plain wall 64 ahead; the fence's s offset picks the column that
// the centre ray meets. A light sits between camera and fence.
Scene fenceLevel(const std::string& name, float fenceOffset) {
    LevelWriter w;
    const int32_t fence = w.addTexture({name, 2, 2, {255, kFenceTexel, 255, kFenceTexel}});
    const int32_t wall = w.addSolidTexture("wall", 16, 16, kWallTexel);
    w.addFace(wallAt(32, fence, fenceOffset));
    w.addFace(wallAt(64, wall, 0.0f));
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "16 0 0"}, {"light", "200"}});
    return fixtures::build(w);
}

float red(uint8_t index) { return quakePalette[3 * index] / 255.0f; }

Vec3 centre(const Scene& scene, Lighting lighting) {
    RenderSettings settings;
    settings.gamma = 1.0f;
    settings.shadowRays = 0;
    settings.occlusionRays = 0;
    settings.lighting = lighting;
    settings.textureFilter = TextureFilter::nearest;  // one texel each, whatever the light
    return Shader(settings, scene, scene, scene.cameras.at(0)).traceRay(0.0f, 0.0f);
}

}  // namespace

// The centre ray meets the fence at (32, 0, 0), u = offset: column 0 is
// see-through, so it goes on to the wall (lit by the light, whose shadow ray
// meets only the fence's back); column 1 stops it. A texture named without
// "{" is never see-through. Baked light here is the unlit texel (the level
// has no lightmaps). Shadow and occlusion rays through fences are tested
// with the hit routines in tests/geometry/see_through_test.cpp.
TEST(FencePicture, SeeThroughTexelsShowWhatLiesBehind) {
    // Light 200, straight along the normal, 48 units from the wall and 16 from the fence.
    const float litWall = ((1.0f * 0.5f + 0.5f) * ((200.0f - 48.0f * 1.0f) / 255.0f)) * (1.0f / 1.0f);
    const float litFence = ((1.0f * 0.5f + 0.5f) * ((200.0f - 16.0f * 1.0f) / 255.0f)) * (1.0f / 1.0f);
    struct Case {
        const char* name;
        float offset;
        float baked;   // red channel
        float traced;
    };
    const Case cases[] = {
        {"{grate", 0.0f, red(kWallTexel), red(kWallTexel) * litWall},
        {"{grate", 1.0f, red(kFenceTexel), red(kFenceTexel) * litFence},
        {"grate", 0.0f, red(255), red(255)},  // index 255 is then a fullbright texel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(c.offset));
        const Scene scene = fenceLevel(c.name, c.offset);
        EXPECT_EQ(centre(scene, Lighting::baked).x, c.baked);
        EXPECT_EQ(centre(scene, Lighting::traced).x, c.traced);
    }
}

}  // namespace levelray
