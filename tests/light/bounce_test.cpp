#include <gtest/gtest.h>

#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

using light_room::grey;
using light_room::KeyValues;
using light_room::light;
using light_room::plain;
using light_room::Room;
using light_room::valueAt;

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

}  // namespace

}  // namespace levelray
