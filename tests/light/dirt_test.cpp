#include <gtest/gtest.h>

#include <cmath>

#include "light/full_light.h"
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

}  // namespace

}  // namespace levelray
