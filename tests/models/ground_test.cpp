#include <gtest/gtest.h>

#include "models/ground.h"
#include "tests/support/floor_level.h"

namespace levelray {

namespace {

using fixtures::floorLevel;

TEST(Ground, FallsAsTheGameDropsThemAndTakesTheLightBelow) {
    const Scene scene = floorLevel(100);
    const struct {
        Vec3 origin;
        float lift;
        bool lands;
        float z;
    } cases[] = {
        {Vec3(0, 0, 46), 0.0f, true, 0.0f},       // an item raised 6 units above the floor
        {Vec3(0, 0, 25), 24.0f, true, 24.0f},     // a monster raised 1 unit: its box bottom on the floor
        {Vec3(200, 0, 200), 24.0f, true, 152.0f}, // onto the ledge, not the floor below it
        {Vec3(0, 0, 256), 0.0f, true, 0.0f},      // 256 units down at most
        {Vec3(0, 0, 257), 0.0f, false, 257.0f},
        {Vec3(0, 0, -10), 0.0f, false, -10.0f},   // below the floor: nothing under it
        {Vec3(0, 0, 10), 24.0f, false, 10.0f},    // the floor inside its box
    };
    for (const auto& c : cases) {
        Vec3 origin = c.origin;
        EXPECT_EQ(dropToFloor(scene, origin, c.lift), c.lands) << c.origin.x << " " << c.origin.z;
        EXPECT_FLOAT_EQ(origin.z, c.z) << c.origin.x << " " << c.origin.z;
    }
    // The light of the face below, at the style's brightness 264/256.
    EXPECT_FLOAT_EQ(lightLevelBelow(scene, Vec3(0, 0, 50)).x, 100 * 1.03125f);
    EXPECT_FLOAT_EQ(lightLevelBelow(scene, Vec3(200, 0, 500)).y, 50 * 1.03125f);
    EXPECT_EQ(lightLevelBelow(scene, Vec3(0, 0, -50)), Vec3());
}

}  // namespace

}  // namespace levelray
