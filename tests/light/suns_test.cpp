#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

TEST(FullLightSuns, ReachAPointOnlyThroughSky) {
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
        // Though its ray would pass out through the back of its own face.
        {"a face turned from the sun", true, false, 100, Vec3(0, 0, 100), 0, Vec3(0, 0, -1)},
        // A face the sun grazes gets (1 - a) of it.
        {"a face along the sun", true, false, 0, Vec3(0, 0, 100), 50, Vec3(1, 0, 0)},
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

TEST(FullLightSuns, DomeOfSuns) {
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

}  // namespace

}  // namespace levelray
