#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "light/sampling.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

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


// Under the worldspawn's _surflight_radiosity a template makes one emitter
// per face, 2 units off its centre: the template's light times the texture's
// colour over the face's area, received as intensity / max(d, 16)^2 times
// 0.5 + 0.5 cos at the emitter and at the receiver.
TEST(FullLightSetUp, RadiosityTemplatesMakeOneInverseSquareEmitterPerFace) {
    Room room;
    room.world = plain({{"_surflight_radiosity", "1"}});
    room.plateHeight = 256.0f;  // 64 x 64 facing down
    room.plateTexture = "glow";
    // Faint enough that no value passes 255.
    room.entities = {light("0 0 20", {{"_surface", "glow"}, {"light", "10"}})};
    const Scene scene = room.scene();
    int32_t glow = -1;
    for (const Polygon& p : scene.polygons)
        if (p.normal.z < -0.99f && std::fabs(p.vertices[0].z - 256.0f) < 0.01f) glow = p.material.textureIndex;
    ASSERT_GE(glow, 0);
    // A texture of one palette colour: its average is that colour.
    const std::vector<uint8_t>& texel = scene.textures[size_t(glow)].pixels;
    const Vec3 texture(texel[2], texel[1], texel[0]);
    const float top = std::max(texture.x, std::max(texture.y, texture.z));
    const Vec3 colour = texture * (1.0f / top);
    const float intensity = top / 255.0f * 10.0f * 64.0f * 64.0f;
    const Vec3 emitter(0, 0, 254);
    auto expected = [&](const Vec3& p, const Vec3& n, float scale) {
        const Vec3 v = emitter - p;
        const float d = length(v);
        const float near = std::max(d, 16.0f);
        const float atEmitter = 0.5f + 0.5f * dot(Vec3(0, 0, -1), v * (-1.0f / d));
        const float atPoint = 0.5f + 0.5f * dot(n, v * (1.0f / d));
        return colour * (scale * intensity / (near * near) * atEmitter * atPoint);
    };
    struct Row {
        const char* what;
        Vec3 point, normal;
    };
    const Row rows[] = {
        {"straight below", Vec3(0, 0, 0), Vec3(0, 0, 1)},
        {"aside: both cosines", Vec3(200, 0, 0), Vec3(0, 0, 1)},
        {"a wall's cosine apart from the emitter's", Vec3(400, 0, 100), Vec3(-1, 0, 0)},
        {"nearer than 16 units", Vec3(0, 0, 250), Vec3(0, 0, 1)},
    };
    for (const Row& row : rows) {
        const Vec3 want = expected(row.point, row.normal, 1.0f);
        expectNear(valueAt(room, row.point, row.normal), want, 0.002f * maxChannel(want), row.what);
    }
    // Behind the face: nothing.
    expectNear(valueAt(room, Vec3(0, 0, 300), Vec3(0, 0, -1)), grey(0), 0.0f, "above the plate");
    // _surflightscale scales the emitters.
    Room scaled = room;
    scaled.world = plain({{"_surflight_radiosity", "1"}, {"_surflightscale", "0.5"}});
    const Vec3 half = expected(Vec3(200, 0, 0), Vec3(0, 0, 1), 0.5f);
    expectNear(valueAt(scaled, Vec3(200, 0, 0)), half, 0.002f * maxChannel(half), "_surflightscale 0.5");

    // One emitter per face, however large: the room's six sides are one each.
    Room walls = room;
    walls.plateHeight = 0.0f;
    walls.entities = {light("0 0 20", {{"_surface", "wall"}, {"_deviance", "8"}})};
    const Scene sides = walls.scene();
    FullLighting lighting;
    prepareFullLighting(sides.levelLights, sides.polygons, sides.textures, lighting, 10);
    EXPECT_EQ(lighting.lights.size(), 6u);
    for (const PreparedLight& p : lighting.lights) EXPECT_EQ(p.deviance, 0.0f);
    EXPECT_EQ(countAreaLights(sides.levelLights, sides.polygons, 10).areaLights, 0u);

    // Without the key (or with 0) the template makes its copies as before.
    for (const char* off : {"", "0"}) {
        Room copies = room;
        copies.world = *off ? plain({{"_surflight_radiosity", off}}) : plain();
        copies.entities = {light("0 0 20", {{"_surface", "glow"}})};
        expectNear(valueAt(copies, Vec3(0, 0, 0)), grey(300 - 254), 0.05f, "copies");
    }
    Room wallCopies = walls;
    wallCopies.world = plain();
    const Scene copied = wallCopies.scene();
    FullLighting copiesLighting;
    prepareFullLighting(copied.levelLights, copied.polygons, copied.textures, copiesLighting, 10);
    EXPECT_EQ(copiesLighting.lights.size(), 64u + 64u + 4u * 32u);
    EXPECT_TRUE(copiesLighting.faceMinlight.empty());
}

// The faces a radiosity emitter stands on are raised to the template's
// light times _surflight_minlight_scale (1 unless the template or the
// worldspawn says otherwise), in the emitter's colour.
TEST(FullLightSetUp, RadiosityFacesTakeTheTemplatesLightAsTheirMinimum) {
    Room room;
    room.plateHeight = 256.0f;
    room.plateTexture = "glow";
    struct Row {
        const char* what;
        KeyValues world, template_;
        float minimum;
    };
    const Row rows[] = {
        {"default", {{"_surflight_radiosity", "1"}}, {}, 300.0f},
        {"the template's scale", {{"_surflight_radiosity", "1"}}, {{"_surflight_minlight_scale", "0.25"}}, 75.0f},
        {"the worldspawn's", {{"_surflight_radiosity", "1"}, {"_surflight_minlight_scale", "0.5"}}, {}, 150.0f},
        {"none", {{"_surflight_radiosity", "1"}}, {{"_surflight_minlight_scale", "0"}}, 0.0f},
        {"no radiosity", {}, {}, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        room.world = row.world;
        KeyValues keys = {{"_surface", "glow"}};
        keys.insert(keys.end(), row.template_.begin(), row.template_.end());
        room.entities = {light("0 0 20", keys)};
        const Scene scene = room.scene();
        FullLighting lighting;
        prepareFullLighting(scene.levelLights, scene.polygons, scene.textures, lighting, 10);
        for (const Polygon& p : scene.polygons) {
            const Vec3* minimum = lighting.faceMinimum(p.material.textureIndex);
            const bool plate = p.normal.z < -0.99f && std::fabs(p.vertices[0].z - 256.0f) < 0.01f;
            if (!plate || row.minimum == 0.0f) {
                EXPECT_EQ(minimum, nullptr);
                continue;
            }
            ASSERT_NE(minimum, nullptr);
            EXPECT_NEAR(maxChannel(*minimum), row.minimum, 1e-3f);
            // The emitter's colour, its brightest channel 1.
            expectNear(*minimum * (1.0f / row.minimum), lighting.lights[0].colour, 1e-6f, "colour");
        }
    }
}

}  // namespace

}  // namespace levelray
