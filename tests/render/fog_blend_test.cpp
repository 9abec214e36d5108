/*
 * These tests follow fog from the keys of worldspawn, through the functions that blend it, to the
 * colour of a traced ray. The picture tests build a level with a single wall in memory, trace one
 * ray with fog and one without, and mix the second with the fog colour by hand. The expected value
 * therefore rests on the blend alone and not on what the wall's texels look like. Fog shows only
 * under baked lighting, and sky surfaces take a fixed share instead of one that grows with depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/entities.h"
#include "level/loader.h"
#include "level/world_fog.h"
#include "render/fog_blend.h"
#include "render/shader.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/expect_near.h"

namespace levelray {

namespace {

using bspwriter::KeyValues;
using bspwriter::LevelWriter;

Fog parsedFog(const KeyValues& world) {
    // The pairs are written out as entity text, so the real parser splits the keys from the
    // values. Values are pasted in unescaped and must not contain a quote.
    std::string text = "{\n";
    for (const auto& [key, value] : world) text += "\"" + key + "\" \"" + value + "\"\n";
    text += "}\n";
    const std::vector<Entity> entities = parseEntities(text.data(), text.size());
    return fogOfWorld(entities.at(0));
}

TEST(WorldFog, KeysOfWorldspawn) {
    struct Case {
        KeyValues keys;
        float density;
        Vec3 colour;
        float sky;
    };
    // Colour channels and the sky share are limited to 0..1: "2 -1 0.5" becomes (1, 0, 0.5), and a
    // skyfog of 3 becomes 1. Without a positive density everything falls back to the defaults, so
    // even "skyfog 1" on its own still gives 0.5.
    const std::vector<Case> cases = {
        {{{"fog", "0.05 0.1 0.2 0.3"}}, 0.05f, Vec3(0.1f, 0.2f, 0.3f), 0.5f},
        {{{"fog", "0.1"}}, 0.1f, Vec3(0.3f, 0.3f, 0.3f), 0.5f},  // density alone: grey
        {{{"fog", "0.1 2 -1 0.5"}, {"skyfog", "0.25"}}, 0.1f, Vec3(1, 0, 0.5f), 0.25f},
        {{{"fog", "  0.2\t0.4 0.4 0.4 "}, {"skyfog", "3"}}, 0.2f, Vec3(0.4f, 0.4f, 0.4f), 1.0f},
        {{{"fog", "0.2 1 1 1"}, {"skyfog", "-2"}}, 0.2f, Vec3(1, 1, 1), 0.0f},
        {{{"fog", "0 0.5 0.5 0.5"}}, 0.0f, Vec3(), 0.5f},  // no density: no fog
        {{{"fog", "-0.1 0.5 0.5 0.5"}}, 0.0f, Vec3(), 0.5f},
        {{{"fog", "thick"}}, 0.0f, Vec3(), 0.5f},
        {{{"skyfog", "1"}}, 0.0f, Vec3(), 0.5f},
    };
    for (const Case& c : cases) {
        const Fog fog = parsedFog(c.keys);
        // The first key's value labels a failure, so every case needs at least one pair.
        SCOPED_TRACE(c.keys.front().second);
        EXPECT_EQ(fog.present(), c.density > 0.0f);
        EXPECT_FLOAT_EQ(fog.density, c.density);
        EXPECT_FLOAT_EQ(fog.colour.x, c.colour.x);
        EXPECT_FLOAT_EQ(fog.colour.y, c.colour.y);
        EXPECT_FLOAT_EQ(fog.colour.z, c.colour.z);
        EXPECT_FLOAT_EQ(fog.sky, c.sky);
    }
}

// A wall 64 units ahead of the camera (at the origin, looking along +x),
// 64 x 64 units, in a level compiled without light: baked shows its texels
// as they are.
Scene wallLevel(const std::string& texture, const KeyValues& world) {
    LevelWriter w;
    std::vector<Vec3> corners = {Vec3(64, -32, -32), Vec3(64, -32, 32), Vec3(64, 32, 32), Vec3(64, 32, -32)};
    // A front normal along +x would face away from the camera at the origin; reversing the corners
    // turns the wall towards it.
    if (bspwriter::frontNormal(corners).x > 0.0f) corners = {corners.rbegin(), corners.rend()};
    w.addFace(corners, w.addSolidTexture(texture, 16, 16, 150));
    KeyValues worldKeys = {{"classname", "worldspawn"}};
    // The fog keys join worldspawn itself, the entity that fog is read from.
    worldKeys.insert(worldKeys.end(), world.begin(), world.end());
    w.addEntity(worldKeys);
    // This entity supplies the camera that traced() takes with cameras.at(0).
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
    return fixtures::build(w);
}

Vec3 traced(const Scene& scene, Lighting lighting, bool noFog, float ndcX, float ndcY = 0.0f) {
    RenderSettings settings;
    // Gamma 1 keeps the result linear, so the mix worked out by hand can be compared with it
    // directly.
    settings.gamma = 1.0f;
    settings.shadowRays = 0;
    settings.occlusionRays = 0;
    settings.lighting = lighting;
    settings.noFog = noFog;
    return Shader(settings, scene, scene, scene.cameras.at(0)).traceRay(ndcX, ndcY);
}

// f is the share of the colour that is kept: 1 gives the colour, 0 the fog. With fog 0.2, colour 1
// and f 0.75 the result is 0.2 + 0.75 * 0.8 = 0.8.
Vec3 mix(const Vec3& fog, const Vec3& colour, float f) { return fog + f * (colour - fog); }

// Colours past 0..1 (light brighter than white) are limited before the
// mix, so a bright wall fades into the fog like a white one.
TEST(FogBlend, LimitsTheColourThenMixesTowardsTheFog) {
    Fog fog;
    fog.density = 64.0f;  // (density / 64)^2 = 1: the share kept is exp(-depth^2)
    fog.colour = Vec3(0.2f, 0.4f, 0.6f);
    fog.sky = 0.25f;
    const Vec3 colour(3.0f, -1.0f, 0.5f), limited(1.0f, 0.0f, 0.5f);
    // Depth enters squared, so -1 and 1 give the same mix, and a huge or infinite depth must end
    // on the fog colour itself rather than on a NaN.
    struct Case {
        float depth;
        Vec3 expected;
    } cases[] = {
        {0.0f, limited},
        {1.0f, mix(fog.colour, limited, std::exp(-1.0f))},
        {-1.0f, mix(fog.colour, limited, std::exp(-1.0f))},
        {1e6f, fog.colour},
        {INFINITY, fog.colour},
    };
    for (const Case& c : cases)
        expectNear(foggedColour(fog, colour, c.depth), c.expected, 1e-6f, std::to_string(c.depth));
    // A sky share of 0.25 is the fog's part, so 0.75 of the limited colour stays, with no depth
    // involved.
    expectNear(foggedSky(fog, colour), mix(fog.colour, limited, 0.75f), 1e-6f, "sky");
}

TEST(FogPicture, MixesByDepthAlongTheViewingAxis) {
    const Vec3 fogColour(0.2f, 0.4f, 0.6f);
    const Scene scene = wallLevel("wall", {{"fog", "0.5 0.2 0.4 0.6"}});
    ASSERT_TRUE(scene.fog.present());
    // The same ray with fog switched off is the unfogged colour for both mixes below.
    const Vec3 wall = traced(scene, Lighting::baked, true, 0.0f);
    // Depth 64 at the centre and off it (a longer ray, the same depth):
    // exp(-(0.5 / 64)^2 64^2) = exp(-0.25).
    const float f = std::exp(-0.25f);
    expectNear(traced(scene, Lighting::baked, false, 0.0f), mix(fogColour, wall, f), 1e-6f);
    expectNear(traced(scene, Lighting::baked, false, 0.5f, 0.3f), mix(fogColour, wall, f), 1e-6f);
    // A ray that meets nothing is infinitely deep: all fog.
    expectNear(traced(scene, Lighting::baked, false, 1.0f), fogColour, 1e-6f);
    EXPECT_EQ(traced(scene, Lighting::baked, true, 1.0f), Vec3(0, 0, 0));
    // Traced lighting draws no fog.
    EXPECT_EQ(traced(scene, Lighting::traced, false, 0.0f), traced(scene, Lighting::traced, true, 0.0f));
}

TEST(FogPicture, SkyTakesTheSkyShareAtAnyDepth) {
    const Vec3 fogColour(1.0f, 0.0f, 0.0f);
    // At depth 64 this thin fog would keep exp(-0.0001), nearly the whole colour, so a kept share
    // of 0.75 can only come from skyfog.
    const Scene scene = wallLevel("sky1", {{"fog", "0.01 1 0 0"}, {"skyfog", "0.25"}});
    const Vec3 sky = traced(scene, Lighting::baked, true, 0.0f);
    expectNear(traced(scene, Lighting::baked, false, 0.0f), mix(fogColour, sky, 0.75f), 1e-6f);
    // Another direction may meet another sky texel, so this ray is compared with its own unfogged
    // trace.
    expectNear(traced(scene, Lighting::baked, false, 0.4f, -0.2f),
               mix(fogColour, traced(scene, Lighting::baked, true, 0.4f, -0.2f), 0.75f), 1e-6f);
}

}  // namespace

}  // namespace levelray
