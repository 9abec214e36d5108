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

// Lights with _deviance trace every shadow ray of the render wherever they
// reach, and a template makes one on every piece of its faces: past the
// budget of shadow rays a point may trace, the later ones (the entities'
// first, then the copies in order) are lit as points at their centre with
// the value of the whole group.
TEST(FullLightSetUp, AreaLightsPastTheirBudgetAreLitAsPoints) {
    Room room;
    room.world = plain();
    // Every side of the room is "wall": 64 pieces on the floor and on the
    // ceiling, 32 on each wall, each a copy of the template.
    room.entities = {light("0 0 100", {{"_deviance", "8"}}), light("0 0 300", {{"_deviance", "4"}, {"delay", "2"}}),
                     light("0 0 20", {{"_surface", "wall"}, {"_deviance", "8"}, {"light", "200"}})};
    const Scene scene = room.scene();
    struct Row {
        int shadowRays;
        size_t kept;
    };
    for (const Row& row : {Row{1, 258}, Row{10, 258}, Row{100, 81}, Row{-5, 258}, Row{8192, 1}, Row{20000, 0}}) {
        SCOPED_TRACE(row.shadowRays);
        const AreaLightCount count = countAreaLights(scene.levelLights, scene.polygons, row.shadowRays);
        EXPECT_EQ(count.areaLights, 258u);
        EXPECT_EQ(count.kept, row.kept);
        FullLighting lighting;
        prepareFullLighting(scene.levelLights, scene.polygons, scene.textures, lighting, row.shadowRays);
        ASSERT_EQ(lighting.lights.size(), 258u);
        for (size_t i = 0; i < lighting.lights.size(); ++i) {
            const PreparedLight& p = lighting.lights[i];
            EXPECT_EQ(p.deviance > 0.0f, i < row.kept) << i;
            if (p.deviance > 0.0f || i < 2) continue;
            // A linear copy stands for 16 copies of its whole value: as a
            // point its light and its fall are 16 times as large.
            EXPECT_EQ(p.copies, 1.0f);
            EXPECT_EQ(p.light, 200.0f * 16.0f);
            EXPECT_EQ(falloffValue(p, 100.0f), 16.0f * (200.0f - 100.0f));
            EXPECT_EQ(p.reach, 200.0f);
        }
        if (row.kept < 2) {
            // An entity light past the budget: the inverse-square one keeps its light.
            EXPECT_EQ(lighting.lights[1].deviance, 0.0f);
            EXPECT_EQ(lighting.lights[1].light, 300.0f);
        }
    }
    // Without lights with _deviance nothing is counted, and the lights are those of before.
    Room plainRoom = room;
    plainRoom.entities = {light("0 0 20", {{"_surface", "wall"}, {"light", "200"}})};
    const Scene without = plainRoom.scene();
    EXPECT_EQ(countAreaLights(without.levelLights, without.polygons, 10).areaLights, 0u);
}

}  // namespace

}  // namespace levelray
