#include <gtest/gtest.h>

#include <cmath>

#include "light/full_light.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

TEST(FullLightDirt, DarkensCorners) {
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

// A face lying on another, back to back (a ceiling of no thickness), is not
// darkened by it: its rays start past it.
TEST(FullLightDirt, CoincidentFacesDoNotDarkenEachOther) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    w.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), light_room::BoxTextures{wall, wall, wall, wall, wall, wall},
             light_room::Facing::inward);
    // A plate on the floor facing down, and the floor facing up under it.
    std::vector<Vec3> down = {Vec3(-64, -64, 0), Vec3(-64, 64, 0), Vec3(64, 64, 0), Vec3(64, -64, 0)};
    if (bspwriter::frontNormal(down).z > 0.0f) down = {down.rbegin(), down.rend()};
    w.addFace(down, wall);
    w.addEntity({{"classname", "worldspawn"}, {"_dirt", "1"}, {"_minlight", "100"}, {"_range", "1"}});
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    const Vec3 value = fullLightValue(*lighting, scene, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{0, 48});
    expectNear(value, grey(100), 0.5f, "the open floor under the plate");
}

// The ordered rays give the same occlusion at points along a wall, where
// random rays would scatter it.
TEST(FullLightDirt, OrderedRaysAreSmooth) {
    Room room;
    room.world = plain({{"_dirt", "1"}, {"_minlight", "100"}});
    const FullLightRays rays{0, 48};
    const float a = valueAt(room, Vec3(0, 480, 0), Vec3(0, 0, 1), rays).x;
    const float b = valueAt(room, Vec3(37, 480, 0), Vec3(0, 0, 1), rays).x;
    EXPECT_LT(a, 99.0f) << "darkened by the wall";
    EXPECT_FLOAT_EQ(a, b);
}

}  // namespace

}  // namespace levelray
