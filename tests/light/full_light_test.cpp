#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "light/setup.h"
#include "light/leaf_visibility.h"
#include "light/grid.h"
#include "level/compiler_lights.h"
#include "level/loader.h"
#include "light/full_light.h"
#include "geometry/samplers.h"
#include "sched/render_job.h"
#include "tests/support/expect_near.h"

namespace levelray {

namespace {

using bspwriter::BoxTextures;
using bspwriter::Facing;
using bspwriter::KeyValues;
using bspwriter::LevelWriter;

// A 1024 x 1024 x 512 room, its floor at z = 0, the points shaded on the
// floor (normal up) unless a case says otherwise.
struct Room {
    KeyValues world;                // worldspawn keys besides the classname
    std::vector<KeyValues> entities;
    bool skyRoof = false;           // the ceiling is sky
    bool skyWalls = false;          // the walls too
    bool openRoof = false;          // no ceiling at all: the void above
    // A square plate of half size 32 at this height facing down, of texture `plateTexture`.
    float plateHeight = 0.0f;
    std::string plateTexture = "wall";
    // Lighting lump and the faces' first sample, to show that full light ignores them.
    bool bakedSamples = false;

    LevelWriter writer() const {
        LevelWriter w;
        const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
        const int32_t sky = w.addSolidTexture("sky1", 16, 16, 150);
        const int32_t plate = plateTexture == "wall" ? wall : w.addSolidTexture(plateTexture, 16, 16, 150);
        const int32_t side = skyWalls ? sky : wall;
        const int32_t roof = openRoof ? -1 : (skyRoof ? sky : wall);
        w.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), BoxTextures{side, side, side, side, wall, roof},
                 Facing::inward);
        if (plateHeight > 0.0f) {
            std::vector<Vec3> corners = {Vec3(-32, -32, plateHeight), Vec3(-32, 32, plateHeight),
                                         Vec3(32, 32, plateHeight), Vec3(32, -32, plateHeight)};
            if (bspwriter::frontNormal(corners).z > 0.0f) corners = {corners.rbegin(), corners.rend()};
            w.addFace(corners, plate);
        }
        KeyValues worldspawn = {{"classname", "worldspawn"}};
        worldspawn.insert(worldspawn.end(), world.begin(), world.end());
        w.addEntity(worldspawn);
        w.addEntity({{"classname", "info_intermission"}, {"origin", "0 -400 200"}, {"mangle", "20 90 0"}});
        for (const KeyValues& e : entities) w.addEntity(e);
        if (bakedSamples) w.addLighting(std::vector<uint8_t>(4096, 200));
        return w;
    }

    Scene scene() const {
        const std::vector<uint8_t> bytes = writer().build();
        Scene s;
        EXPECT_EQ(buildScene(bytes.data(), bytes.size(), s).message, "");
        return s;
    }
};

KeyValues light(const std::string& origin, KeyValues more = {}) {
    KeyValues kv = {{"classname", "light"}, {"origin", origin}};
    kv.insert(kv.end(), more.begin(), more.end());
    return kv;
}

Vec3 valueAt(const Room& room, const Vec3& point, const Vec3& normal = Vec3(0, 0, 1), FullLightRays rays = {0, 0}) {
    const Scene scene = room.scene();
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    return fullLightValue(*lighting, scene, point, normal, rays);
}

// Most cases leave out the final halving of _range, so that the value is the light's own.
KeyValues plain(KeyValues more = {}) {
    KeyValues kv = {{"_range", "1"}};
    kv.insert(kv.end(), more.begin(), more.end());
    return kv;
}

struct Case {
    const char* what;
    KeyValues world;
    std::vector<KeyValues> entities;
    Vec3 point;
    Vec3 expected;
    Vec3 normal = Vec3(0, 0, 1);
};

Vec3 grey(float v) { return Vec3(v, v, v); }

TEST(FullLight, PointLightRules) {
    const Vec3 o(0, 0, 0);
    const float d141 = std::sqrt(2.0f) * 100.0f;
    const float cos45 = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        // Falloffs, the light 100 (or 128) units straight above the point.
        {"linear", plain(), {light("0 0 100")}, o, grey(200)},
        {"linear, wait", plain(), {light("0 0 100", {{"wait", "2"}})}, o, grey(100)},
        {"linear, _dist", plain({{"_dist", "0.5"}}), {light("0 0 100")}, o, grey(250)},
        {"linear beyond its reach", plain(), {light("0 0 400")}, o, grey(0)},
        {"far outside the level", plain(), {light("1e30 -1e30 1e30", {{"light", "1e30"}})}, o, grey(0)},
        {"_falloff", plain(), {light("0 0 100", {{"_falloff", "400"}})}, o, grey(225)},
        {"delay 1", plain(), {light("0 0 100", {{"light", "100"}, {"delay", "1"}})}, o, grey(128)},
        {"delay 2", plain(), {light("0 0 128", {{"light", "100"}, {"delay", "2"}})}, o, grey(100)},
        {"delay 3", plain(), {light("0 0 300", {{"light", "77"}, {"delay", "3"}})}, o, grey(77)},
        {"delay 5", plain(), {light("0 0 128", {{"light", "100"}, {"delay", "5"}})}, o, grey(25)},
        {"delay 4 raises each channel",
         plain(),
         {light("0 0 300", {{"light", "60"}, {"delay", "4"}, {"_color", "255 0 0"}}),
          light("0 0 100", {{"light", "140"}})},
         o,
         Vec3(60, 40, 40)},
        // The angle term, the light at 45 degrees.
        {"angle term", plain(), {light("100 0 100")}, o, grey((300 - d141) * (0.5f + 0.5f * cos45))},
        {"_anglescale 1", plain(), {light("100 0 100", {{"_anglescale", "1"}})}, o, grey((300 - d141) * cos45)},
        {"worldspawn _anglesense 0", plain({{"_anglesense", "0"}}), {light("100 0 100")}, o, grey(300 - d141)},
        {"behind the surface", plain(), {light("0 0 100")}, Vec3(0, 0, 1), grey(0), Vec3(0, 0, -1)},
        // Colour: 0-255, or three fractions of 255; brightness not normalised.
        {"_color", plain(), {light("0 0 100", {{"_color", "255 127.5 0"}})}, o, Vec3(200, 100, 0)},
        {"_color fractions", plain(), {light("0 0 100", {{"color", "1 0.5 0"}})}, o, Vec3(200, 100, 0)},
        // Styles: a light that starts off gives nothing.
        {"targeted light that starts off", plain(),
         {light("0 0 100", {{"targetname", "t1"}, {"spawnflags", "1"}})}, o, grey(0)},
        {"style 32 off", plain(), {light("0 0 100", {{"style", "32"}, {"spawnflags", "1"}})}, o, grey(0)},
        {"style 32 on", plain(), {light("0 0 100", {{"style", "32"}})}, o, grey(200)},
        {"style 1", plain(), {light("0 0 100", {{"style", "1"}, {"spawnflags", "1"}})}, o, grey(200)},
        // Minimum and negative light, then the final steps.
        {"_minlight", plain({{"_minlight", "50"}, {"_minlight_color", "255 0 0"}}), {}, o, Vec3(50, 0, 0)},
        {"worldspawn light as minlight", plain({{"light", "30"}}), {}, o, grey(30)},
        {"minlight below the light", plain({{"_minlight", "100"}}), {light("0 0 100")}, o, grey(200)},
        {"negative light after the minlight",
         plain({{"_minlight", "180"}}),
         {light("0 0 100"), light("0 0 50", {{"light", "-100"}})},
         o,
         grey(150)},
        {"negative light clamps at 0",
         plain({{"_minlight", "40"}}),
         {light("0 0 50", {{"light", "-100"}})},
         o,
         grey(0)},
        {"_range", {{"_range", "0.25"}}, {light("0 0 100")}, o, grey(50)},
        {"default range halves", {}, {light("0 0 100")}, o, grey(100)},
        {"_maxlight", plain({{"_maxlight", "120"}}), {light("0 0 100")}, o, grey(120)},
        {"_gamma", plain({{"_gamma", "2"}}), {light("0 0 100")}, o, grey(255.0f * std::sqrt(200.0f / 255.0f))},
        {"the clamp keeps the hue",
         plain(),
         {light("0 0 100", {{"light", "400"}, {"delay", "3"}, {"_color", "255 127.5 0"}})},
         o,
         Vec3(255, 127.5f, 0)},
        // Shadows: a plate between the light and the point.
        {"shadowed", plain(), {light("0 0 200")}, o, grey(0)},
        {"beside the shadow", plain(), {light("0 0 200")}, Vec3(200, 0, 0), grey((300 - std::sqrt(80000.0f)) *
                                                                                  (0.5f + 0.5f * std::sqrt(0.5f)))},
    };
    for (const Case& c : cases) {
        Room room;
        room.world = c.world;
        room.entities = c.entities;
        if (std::string(c.what).rfind("shadowed", 0) == 0 || std::string(c.what) == "beside the shadow")
            room.plateHeight = 100.0f;
        expectNear(valueAt(room, c.point, c.normal), c.expected, 0.05f, c.what);
    }
}

TEST(FullLight, AmbientReplacesTheMinimumLight) {
    Room room;
    room.world = plain({{"_minlight", "100"}});
    Scene scene = room.scene();
    scene.levelLights = withAmbient(scene.levelLights, 0.2f);
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    expectNear(fullLightValue(*lighting, scene, Vec3(0, 0, 0), Vec3(0, 0, 1), {0, 0}), grey(51), 1e-3f, "--ambient 0.2");
}

TEST(FullLight, SpotCones) {
    // Straight down from 100 units up: 20 degrees is atan(0.36397).
    const KeyValues down = {{"mangle", "0 -90 0"}};
    auto spot = [&](KeyValues more) {
        KeyValues kv = down;
        kv.insert(kv.end(), more.begin(), more.end());
        return light("0 0 100", kv);
    };
    const float x20 = 100.0f * std::tan(20.0f * 3.14159265f / 180.0f);
    const float d20 = std::sqrt(100.0f * 100.0f + x20 * x20);
    const float c20 = std::cos(20.0f * 3.14159265f / 180.0f);
    const float soft = (c20 - std::cos(30.0f * 3.14159265f / 180.0f)) /
                       (std::cos(10.0f * 3.14159265f / 180.0f) - std::cos(30.0f * 3.14159265f / 180.0f));
    const std::vector<Case> cases = {
        {"inside the default cone of 40", plain(), {spot({})}, Vec3(0, 0, 0), grey(200)},
        {"outside it", plain(), {spot({})}, Vec3(50, 0, 0), grey(0)},
        {"inside a hard cone of 60", plain(), {spot({{"angle", "60"}})}, Vec3(x20, 0, 0),
         grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"_cone is the half angle", plain(), {spot({{"_cone", "30"}})}, Vec3(x20, 0, 0),
         grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"soft edge between 10 and 30 degrees", plain(), {spot({{"angle", "60"}, {"_softangle", "20"}})},
         Vec3(x20, 0, 0), grey((300 - d20) * (0.5f + 0.5f * c20) * soft)},
        {"a soft angle wider than the cone is a hard edge", plain(), {spot({{"angle", "60"}, {"_softangle", "80"}})},
         Vec3(x20, 0, 0), grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"aimed at a target", plain(),
         {light("0 0 100", {{"target", "t"}}), {{"classname", "info_null"}, {"targetname", "t"}, {"origin", "0 0 0"}}},
         Vec3(50, 0, 0), grey(0)},
        {"the target's own point", plain(),
         {light("0 0 100", {{"target", "t"}}), {{"classname", "info_null"}, {"targetname", "t"}, {"origin", "0 0 0"}}},
         Vec3(0, 0, 0), grey(200)},
    };
    for (const Case& c : cases) {
        Room room;
        room.world = c.world;
        room.entities = c.entities;
        expectNear(valueAt(room, c.point, c.normal), c.expected, 0.05f, c.what);
    }
}

TEST(FullLight, SunReachesAPointOnlyThroughSky) {
    struct SunCase {
        const char* what;
        bool skyRoof, openRoof;
        float plate;
        Vec3 point;
        float expected;
        Vec3 normal = Vec3(0, 0, 1);
    };
    const std::vector<SunCase> cases = {
        {"under a sky ceiling", true, false, 0, Vec3(0, 0, 0), 100},
        {"under a solid ceiling", false, false, 0, Vec3(0, 0, 0), 0},
        {"under the void", false, true, 0, Vec3(0, 0, 0), 0},
        {"under a plate", true, false, 100, Vec3(0, 0, 0), 0},
        {"beside the plate", true, false, 100, Vec3(100, 0, 0), 100},
        // Its ray passes out through the back of its own face: (1 - a) of the sun.
        {"a face turned from the sun", true, false, 100, Vec3(0, 0, 100), 50, Vec3(0, 0, -1)},
    };
    for (const SunCase& c : cases) {
        Room room;
        room.world = plain({{"_sunlight", "100"}});
        room.skyRoof = c.skyRoof;
        room.openRoof = c.openRoof;
        room.plateHeight = c.plate;
        expectNear(valueAt(room, c.point, c.normal), grey(c.expected), 0.05f, c.what);
    }
    // Slanted by _sunlight_mangle, coloured; the angle term without fade.
    Room room;
    room.world = plain({{"_sunlight", "100"}, {"_sunlight_mangle", "0 -60 0"}, {"_sunlight_color", "255 0 0"}});
    room.skyRoof = true;
    room.skyWalls = true;
    const float c = std::sin(60.0f * 3.14159265f / 180.0f);
    expectNear(valueAt(room, Vec3(0, 0, 0)), Vec3(100 * (0.5f + 0.5f * c), 0, 0), 0.05f, "slanted");
    // A `_sun` light aimed at its target.
    room.world = plain();
    room.entities = {light("0 0 300", {{"_sun", "1"}, {"light", "80"}, {"target", "t"}}),
                     {{"classname", "info_null"}, {"targetname", "t"}, {"origin", "0 0 200"}}};
    expectNear(valueAt(room, Vec3(300, 300, 0)), grey(80), 0.05f, "_sun light");
}

TEST(FullLight, DomeOfSuns) {
    // Every direction of the upper hemisphere meets sky: the 65 suns each give
    // 65 / 65 times (0.5 + 0.5 sin(elevation)), elevations 9, 27, 45 and 63
    // degrees at 16 azimuths and the zenith.
    Room room;
    room.world = plain({{"_sunlight2", "65"}});
    room.skyRoof = true;
    room.skyWalls = true;
    float expected = 0.0f;
    for (float e : {9.0f, 27.0f, 45.0f, 63.0f}) expected += 16.0f * (0.5f + 0.5f * std::sin(e * 3.14159265f / 180.0f));
    expected += 1.0f;
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(expected), 0.05f, "upper dome");
    // The lower dome lights nothing that faces up.
    room.world = plain({{"_sunlight3", "65"}});
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(0), 0.0f, "lower dome");
    // Under a solid ceiling only the low rings that reach the sky walls count.
    room.world = plain({{"_sunlight2", "65"}});
    room.skyRoof = false;
    const float partial = valueAt(room, Vec3(0, 0, 0)).x;
    EXPECT_GT(partial, 0.0f);
    EXPECT_LT(partial, expected);
}

TEST(FullLight, DirtDarkensCorners) {
    const FullLightRays rays{0, 64};
    Room room;
    room.world = plain({{"_dirt", "1"}});
    room.entities = {light("400 0 100", {{"light", "200"}, {"delay", "3"}})};
    const Vec3 open(0, 0, 0), corner(500, 500, 0);
    const Vec3 undirted = valueAt(Room{plain(), room.entities}, corner, Vec3(0, 0, 1), rays);
    expectNear(valueAt(room, open, Vec3(0, 0, 1), rays), grey(200 * (0.5f + 0.5f * 100 / std::sqrt(170000.0f))),
               0.05f, "open floor");
    const float cornered = valueAt(room, corner, Vec3(0, 0, 1), rays).x;
    EXPECT_LT(cornered, undirted.x * 0.9f);
    EXPECT_GT(cornered, 0.0f);
    // A light may leave itself out, and without occlusion rays nothing darkens.
    Room own = room;
    own.entities[0].push_back({"_dirt", "-1"});
    expectNear(valueAt(own, corner, Vec3(0, 0, 1), rays), undirted, 0.05f, "_dirt -1 on the light");
    expectNear(valueAt(room, corner, Vec3(0, 0, 1), FullLightRays{0, 0}), undirted, 0.05f, "no rays");
    // Only a light with _dirt 1 of its own is darkened when the world has none.
    Room one{plain(), {light("400 0 100", {{"light", "200"}, {"delay", "3"}, {"_dirt", "1"}})}};
    EXPECT_LT(valueAt(one, corner, Vec3(0, 0, 1), rays).x, undirted.x * 0.9f);
}

TEST(FullLight, SurfaceTemplatesAndAreaLights) {
    // The plate (texture "glow", 64 x 64, facing down at 256) is one piece: a
    // copy 2 units below its centre. The template itself, just above the
    // point, gives nothing.
    Room room;
    room.world = plain();
    room.plateHeight = 256.0f;
    room.plateTexture = "glow";
    room.entities = {light("0 0 20", {{"_surface", "GLOW"}})};
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(300 - 254), 0.05f, "_surface copy");
    room.entities = {light("0 0 20", {{"_surface", "glow"}, {"_surface_offset", "56"}})};
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(300 - 200), 0.05f, "_surface_offset");
    room.entities = {light("0 0 20", {{"_surface", "glow"}, {"_surface_spotlight", "1"}})};
    expectNear(valueAt(room, Vec3(200, 0, 0)), grey(0), 0.0f, "_surface_spotlight outside its cone");
    room.entities = {light("0 0 20", {{"_surface", "nothing"}})};
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(0), 0.0f, "template of no texture");

    // _deviance: n copies, sharing the light except for linear ones.
    Room area{plain(), {light("0 0 100", {{"light", "50"}, {"delay", "3"}, {"_deviance", "4"}, {"_samples", "8"}})}};
    expectNear(valueAt(area, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{16, 0}), grey(50), 0.1f, "delay 3 area");
    Room linear{plain(), {light("0 0 100", {{"light", "150"}, {"_deviance", "1"}, {"_samples", "4"}})}};
    expectNear(valueAt(linear, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{16, 0}), grey(200), 2.0f, "linear area");
}

TEST(FullLight, BounceLightsWhatNoLightReaches) {
    // A spotlight lights a patch of the floor; the ceiling above sees none of
    // it but the floor's re-emitted light.
    const KeyValues spot = {{"mangle", "0 -90 0"}, {"light", "400"}, {"delay", "3"}};
    auto ceiling = [&](KeyValues world) {
        Room room{plain(world), {light("0 0 400", spot)}};
        return valueAt(room, Vec3(0, 0, 512), Vec3(0, 0, -1));
    };
    expectNear(ceiling({}), grey(0), 0.0f, "no bounce");
    const Vec3 once = ceiling({{"_bounce", "1"}});
    EXPECT_GT(once.x, 1.0f);
    expectNear(once, grey(once.x), 1e-3f, "grey without _bouncecolorscale");
    expectNear(ceiling({{"_bounce", "1"}, {"_bouncescale", "2"}}), once * 2.0f, 1e-2f, "_bouncescale");
    // The texture's own colour (palette 150: 115, 67, 83) with _bouncecolorscale 1.
    const Vec3 tinted = ceiling({{"_bounce", "1"}, {"_bouncecolorscale", "1"}});
    EXPECT_NEAR(tinted.x / tinted.y, 115.0f / 67.0f, 0.01f);
    EXPECT_NEAR(tinted.z / tinted.y, 83.0f / 67.0f, 0.01f);
}

TEST(FullLight, GridListsEveryLightThatReachesAPoint) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2000.0f, 2000.0f), radius(10.0f, 900.0f), unit(-1.0f, 1.0f);
    std::vector<PreparedLight> lights(300);
    for (PreparedLight& l : lights) {
        l.origin = Vec3(coordinate(random), coordinate(random), coordinate(random) * 0.25f);
        l.reach = radius(random);
        l.spot = unit(random) > 0.3f;
        l.axis = normalized(Vec3(unit(random), unit(random), unit(random)));
        l.outerCos = std::cos(0.6f);
    }
    lights[5].reach = INFINITY;
    LightGrid grid;
    grid.build(lights, Vec3(-1500, -1500, -400), Vec3(1500, 1500, 400));
    for (int k = 0; k < 3000; ++k) {
        const Vec3 p(coordinate(random), coordinate(random), coordinate(random) * 0.3f);
        std::vector<char> listed(lights.size(), 0);
        grid.forEachNear(p, [&](uint32_t i) { listed[i] = 1; });
        for (size_t i = 0; i < lights.size(); ++i) {
            const PreparedLight& l = lights[i];
            const Vec3 v = p - l.origin;
            const bool inCone = !l.spot || dot(normalized(v), l.axis) > l.outerCos;
            if (length(v) < l.reach && inCone) {
                ASSERT_TRUE(listed[i]) << "light " << i << " point " << k;
            }
        }
    }
}

// Many lights that reach the whole room, some of them hidden from the point
// at the origin by the plate above it.
std::vector<KeyValues> manyLights(size_t count) {
    std::vector<KeyValues> lights;
    for (size_t i = 0; i < count; ++i) {
        const int x = int((i + 3) % 7) * 120 - 360, y = int((i / 7 + 3) % 7) * 120 - 360, z = 200 + int(i % 3) * 100;
        lights.push_back(light(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z),
                               {{"light", std::to_string(4 + int(i % 5) * 3)}, {"delay", "1"}}));
    }
    return lights;
}

TEST(FullLight, ManyLightsEstimateTheirSum) {
    const Vec3 point(0, 0, 0), normal(0, 0, 1);
    Room room;
    room.world = plain();
    room.plateHeight = 120.0f;
    for (size_t count : {size_t(8), size_t(12), size_t(40)}) {
        room.entities = manyLights(count);
        // The sum of the lights one at a time, each with its exact shadow.
        Vec3 exact;
        size_t hidden = 0;
        for (const KeyValues& l : room.entities) {
            Room one = room;
            one.entities = {l};
            const Vec3 v = valueAt(one, point, normal);
            hidden += v.x == 0.0f;
            exact = exact + v;
        }
        ASSERT_GT(hidden, 0u);
        ASSERT_LT(exact.x, 250.0f);
        const Scene scene = room.scene();
        const auto lighting = prepareFullRender(scene, scene, FullLightRays());
        Vec3 mean;
        constexpr int kDraws = 4000;
        for (int i = 0; i < kDraws; ++i) {
            seedRandomForPixel(uint64_t(i));
            const Vec3 v = fullLightValue(*lighting, scene, point, normal, {0, 0});
            // A few lights are all traced: every draw gives the exact sum.
            if (count <= 12) expectNear(v, exact, 1e-3f * exact.x, std::to_string(count) + " lights");
            mean = mean + v * (1.0f / float(kDraws));
        }
        expectNear(mean, exact, 0.01f * exact.x, std::to_string(count) + " lights, mean");
    }
}

TEST(FullLight, PictureIgnoresLightmapsAndThreadCount) {
    Room room;
    room.world = {{"_sunlight", "150"}, {"_dirt", "1"}, {"_minlight", "10"}};
    room.skyRoof = true;
    room.plateHeight = 120.0f;
    room.entities = {light("0 0 60", {{"_deviance", "8"}, {"_color", "255 200 100"}}),
                     light("-200 100 200", {{"delay", "2"}, {"light", "200"}, {"mangle", "0 -60 0"}})};
    auto picture = [](const Room& r, int threads) {
        const std::vector<uint8_t> bytes = r.writer().build();
        Scene scene;
        EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
        RenderSettings s;
        s.width = 64;
        s.height = 48;
        s.threads = threads;
        s.shadowRays = 4;
        s.occlusionRays = 8;
        s.lighting = Lighting::full;
        RenderJob job(s);
        job.run(scene, scene.cameras[0]);
        return job.image().pixels;
    };
    const std::vector<uint8_t> one = picture(room, 1);
    size_t lit = 0;
    for (size_t i = 0; i < one.size(); i += 4) lit += one[i] > 0 || one[i + 1] > 0 || one[i + 2] > 0;
    EXPECT_GT(lit, one.size() / 8);
    EXPECT_EQ(picture(room, 7), one);
    Room baked = room;
    baked.bakedSamples = true;
    EXPECT_EQ(picture(baked, 3), one);
    // Lights drawn at random among many: still the same picture.
    Room many = room;
    for (const KeyValues& l : manyLights(40)) many.entities.push_back(l);
    const std::vector<uint8_t> drawn = picture(many, 1);
    EXPECT_NE(drawn, one);
    EXPECT_EQ(picture(many, 7), drawn);
}

}  // namespace

}  // namespace levelray

namespace levelray {

namespace {

TEST(FullLight, LeafVisibilityRows) {
    // x >= 0 is leaf 1; x < 0 and y >= 0 leaf 2; the rest solid leaf 3.
    LeafVisibility vis;
    vis.nodes.resize(2);
    vis.nodes[0].normal = Vec3(1, 0, 0);
    vis.nodes[0].children[0] = -2;
    vis.nodes[0].children[1] = 1;
    vis.nodes[1].normal = Vec3(0, 1, 0);
    vis.nodes[1].children[0] = -3;
    vis.nodes[1].children[1] = -4;
    vis.open = {0, 1, 1, 0};
    vis.visibleLeaves = 3;
    // Leaf 1 sees itself and leaf 3; leaf 2 (a run of one empty byte) nothing;
    // leaf 3's row runs off the end.
    vis.rows = {0x05, 0x00, 0x01, 0x00};
    vis.rowStart = {-1, 0, 1, 3};
    EXPECT_EQ(vis.leafOf(Vec3(5, -5, 0)), 1);
    EXPECT_EQ(vis.leafOf(Vec3(-5, 5, 0)), 2);
    EXPECT_EQ(vis.leafOf(Vec3(-5, -5, 0)), 3);
    struct Row {
        int32_t point, light;
        bool maySee;
    };
    for (const Row& r : std::vector<Row>{{1, 1, true}, {1, 2, false}, {2, 1, false}, {2, 2, false},
                                         {3, 1, true},   // solid: not known
                                         {-1, 2, true},  // outside the tree
                                         {1, -1, true},  {1, 7, true}})
        EXPECT_EQ(maySee(vis, r.point, r.light), r.maySee) << r.point << " " << r.light;
    std::vector<uint8_t> row;
    vis.open[3] = 1;
    EXPECT_FALSE(vis.unpackRow(3, row));
    EXPECT_TRUE(maySee(vis, 3, 2));
    // A tree that loops ends its walk.
    vis.nodes[1].children[1] = 1;
    EXPECT_EQ(vis.leafOf(Vec3(-5, -5, 0)), -1);
}

TEST(SharedLevels, VisibilityLeavesFullLightAsItIs) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    for (const char* name : {"pd_ionous.bsp", "pd_gravity.bsp"}) {
        Scene scene;
        ASSERT_TRUE(loadLevelFile(std::string(dir) + "/" + name, scene).status.ok()) << name;
        fitCamerasToImage(scene.cameras, 96, 72);
        ASSERT_TRUE(scene.levelLights && scene.levelLights->visibility) << name;
        auto picture = [](const Scene& s) {
            RenderSettings settings;
            settings.width = 96;
            settings.height = 72;
            settings.threads = 4;
            settings.lighting = Lighting::full;
            RenderJob job(settings);
            job.run(s, s.cameras[0]);
            return job.image().pixels;
        };
        const std::vector<uint8_t> culled = picture(scene);
        auto everywhere = std::make_shared<LevelLights>(*scene.levelLights);
        everywhere->visibility = nullptr;
        scene.levelLights = everywhere;
        // The hidden lights are still candidates without the visibility data,
        // which changes the draws among the weak ones: the same picture
        // within their noise.
        const std::vector<uint8_t> everyLight = picture(scene);
        ASSERT_EQ(everyLight.size(), culled.size());
        double sum = 0.0, worstBlock = 0.0;
        for (int by = 0; by < 72 / 8; ++by)
            for (int bx = 0; bx < 96 / 8; ++bx)
                for (int c = 0; c < 3; ++c) {
                    double block = 0.0;
                    for (int y = by * 8; y < by * 8 + 8; ++y)
                        for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                            const size_t i = (size_t(y) * 96 + size_t(x)) * 4 + size_t(c);
                            const int d = int(culled[i]) - int(everyLight[i]);
                            sum += std::abs(d);
                            block += d;
                        }
                    worstBlock = std::max(worstBlock, std::fabs(block) / 64.0);
                }
        EXPECT_LT(sum / (96.0 * 72.0 * 3.0), 1.0) << name;
        EXPECT_LT(worstBlock, 1.0) << name;
    }
}

}  // namespace

}  // namespace levelray
