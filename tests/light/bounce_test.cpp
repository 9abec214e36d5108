#include <gtest/gtest.h>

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
