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

TEST(FullLightSetUp, SurfaceTemplatesCopyTheLightOntoTheirFaces) {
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
    // A template aimed by mangle or target makes spotlight copies along its
    // own axis (40 degrees across): straight down lights below the plate only.
    for (const KeyValues& aim : {KeyValues{{"mangle", "0 -90 0"}}, KeyValues{{"target", "down"}}}) {
        room.entities = {light("0 0 20", {{"_surface", "glow"}, {"light", "200"}, {"delay", "3"}}),
                         {{"classname", "info_null"}, {"targetname", "down"}, {"origin", "0 0 -100"}}};
        room.entities[0].insert(room.entities[0].end(), aim.begin(), aim.end());
        expectNear(valueAt(room, Vec3(0, 0, 0)), grey(200), 0.05f, "under an aimed template's copy");
        expectNear(valueAt(room, Vec3(300, 0, 0)), grey(0), 0.0f, "outside its cone");
    }
    room.entities = {light("0 0 20", {{"_surface", "nothing"}})};
    expectNear(valueAt(room, Vec3(0, 0, 0)), grey(0), 0.0f, "template of no texture");
}

}  // namespace

}  // namespace levelray
