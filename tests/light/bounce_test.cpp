#include <gtest/gtest.h>

#include "light/setup.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

TEST(FullLightBounce, LightsWhatNoLightReaches) {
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

// Faces far larger than a level's have thousands of pieces each (the
// pieces grow to 512 units here, 6000 to a face): a gathering ray that
// meets one weighs only the pieces around the point it meets, so the
// bounce of two such faces is quick, and lights the ceiling above the
// spotlight's patch as in a room.
TEST(FullLightBounce, FacesOfThousandsOfPiecesLookUpThoseNearTheRay) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    for (const float z : {0.0f, 512.0f}) {
        std::vector<Vec3> corners = {Vec3(-20000, -20000, z), Vec3(-20000, 20000, z), Vec3(20000, 20000, z),
                                     Vec3(20000, -20000, z)};
        if ((bspwriter::frontNormal(corners).z > 0.0f) != (z == 0.0f)) corners = {corners.rbegin(), corners.rend()};
        w.addFace(corners, wall);
    }
    w.addEntity({{"classname", "worldspawn"}, {"_bounce", "1"}});
    w.addEntity(light("0 0 400", {{"mangle", "0 -90 0"}, {"light", "400"}, {"delay", "3"}, {"angle", "120"}}));
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    ASSERT_EQ(scene.polygons.size(), 2u);
    ASSERT_GT(facePieces(scene.polygons[0], 512.0f, 0.0f).size(), 6000u);
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    const Vec3 ceiling = fullLightValue(*lighting, scene, Vec3(0, 0, 512), Vec3(0, 0, -1), FullLightRays{0, 0});
    EXPECT_GT(ceiling.x, 0.5f);
    EXPECT_TRUE(isFinite(ceiling));
}

// The pieces grow with the level's area, and a face whose area overflows
// (corners 6e38 apart) counts as the largest there is: the pieces are then
// as large as they go, where a sum that was no number once kept them at
// 128 units, four times as many as the floor alone gets.
TEST(FullLightBounce, AFaceOfOverflowingAreaMakesThePiecesTheLargest) {
    auto spacing = [](bool overflowing) {
        bspwriter::LevelWriter w;
        const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
        std::vector<Vec3> floor = {Vec3(-8256, -8256, 0), Vec3(-8256, 8256, 0), Vec3(8256, 8256, 0),
                                   Vec3(8256, -8256, 0)};
        if (bspwriter::frontNormal(floor).z < 0.0f) floor = {floor.rbegin(), floor.rend()};
        w.addFace(floor, wall);
        if (overflowing) {
            std::vector<Vec3> vast = {Vec3(-3e38f, -3e38f, 512), Vec3(-3e38f, 3e38f, 512), Vec3(3e38f, 3e38f, 512),
                                      Vec3(3e38f, -3e38f, 512)};
            if (bspwriter::frontNormal(vast).z > 0.0f) vast = {vast.rbegin(), vast.rend()};
            w.addFace(vast, wall);
        }
        w.addEntity({{"classname", "worldspawn"}, {"_bounce", "1"}});
        w.addEntity(light("0 0 300"));
        const std::vector<uint8_t> bytes = w.build();
        Scene scene;
        EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
        return prepareFullRender(scene, scene, FullLightRays())->bounce.spacing;
    };
    EXPECT_EQ(spacing(false), 256.0f);
    EXPECT_EQ(spacing(true), 65536.0f);
}

// `_bounce N` bounces N times. The spotlight lights a patch of the floor
// only: the floor away from it sees no lit face after one bounce, but the
// ceiling that bounce lit after two. A fraction counts as whole bounces,
// below 1 as one.
TEST(FullLightBounce, CountOfBounces) {
    const KeyValues spot = {{"mangle", "0 -90 0"}, {"light", "400"}, {"delay", "3"}};
    auto at = [&](const char* bounce, const Vec3& point, const Vec3& normal) {
        Room room{plain({{"_bounce", bounce}}), {light("0 0 400", spot)}};
        return valueAt(room, point, normal).x;
    };
    const Vec3 floor(400, 400, 0), up(0, 0, 1), ceiling(0, 0, 512), down(0, 0, -1);
    EXPECT_EQ(at("1", floor, up), 0.0f);
    const float twice = at("2", floor, up);
    EXPECT_GT(twice, 0.05f);
    EXPECT_GT(at("16", floor, up), twice);
    const float once = at("1", ceiling, down);
    EXPECT_GT(once, 1.0f);
    EXPECT_EQ(at("0.5", ceiling, down), once);
    EXPECT_EQ(at("1.9", ceiling, down), once);
    EXPECT_GT(at("2", ceiling, down), once);
}

// A light of a style other than 0 bounces only with `_bouncestyled 1`.
TEST(FullLightBounce, StyledLightsBounceOnlyWhenAsked) {
    auto ceiling = [](KeyValues world, const char* style) {
        const KeyValues spot = {{"mangle", "0 -90 0"}, {"light", "400"}, {"delay", "3"}, {"style", style}};
        world.push_back({"_bounce", "1"});
        Room room{plain(world), {light("0 0 400", spot)}};
        return valueAt(room, Vec3(0, 0, 512), Vec3(0, 0, -1)).x;
    };
    const float steady = ceiling({}, "0");
    EXPECT_GT(steady, 1.0f);
    EXPECT_EQ(ceiling({}, "5"), 0.0f);
    EXPECT_FLOAT_EQ(ceiling({{"_bouncestyled", "1"}}, "5"), steady);
}

}  // namespace

}  // namespace levelray
