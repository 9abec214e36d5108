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

// Many templates of a name that many texture entries share (no compiler
// writes those): each template finds its faces by one look-up of the
// name, and the set-up keeps nothing per entry of it. 2000 templates over
// 100000 entries named "glow" once held 200 million texture numbers.
TEST(FullLightSetUp, TemplatesOfANameManyEntriesShareFindTheirFacesOnce) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    const int32_t glow = w.addSolidTexture("glow", 16, 16, 250);
    for (int k = 0; k < 100000; ++k) w.addTextureAlias(glow);
    w.addBox(Vec3(-256, -256, 0), Vec3(256, 256, 256), wall, bspwriter::Facing::inward);
    // Four glowing tiles on the floor: one copy each.
    for (int k = 0; k < 4; ++k) {
        const float x = -200.0f + 100.0f * float(k);
        std::vector<Vec3> corners = {Vec3(x, -32, 1), Vec3(x, 32, 1), Vec3(x + 64, 32, 1), Vec3(x + 64, -32, 1)};
        if (bspwriter::frontNormal(corners).z < 0.0f) corners = {corners.rbegin(), corners.rend()};
        w.addFace(corners, k % 2 ? glow : glow + 1 + k);
    }
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 64"}});
    for (int k = 0; k < 2000; ++k) w.addEntity(light("0 0 0", {{"_surface", "GLOW"}, {"light", "1"}}));
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    ASSERT_EQ(scene.levelLights->lights.size(), 2000u);
    for (const char* radiosity : {"0", "1"}) {
        SCOPED_TRACE(radiosity);
        auto lights = std::make_shared<LevelLights>(*scene.levelLights);
        lights->surfaceRadiosity = radiosity[0] == '1';
        FullLighting lighting;
        prepareFullLighting(lights, scene.polygons, scene.textures, lighting, 10);
        EXPECT_EQ(lighting.lights.size(), 2000u * 4u);
    }
}

// One template on more faces than the bound: the emitters stop at it, as
// the copies do, whichever faces follow.
TEST(FullLightSetUp, OneTemplateOnMoreFacesThanTheBoundMakesTheBound) {
    std::vector<Polygon> polygons;
    Material glow;
    glow.textureIndex = 0;
    const size_t faces = kMaxSurfaceCopies + 1000;
    polygons.reserve(faces);
    for (size_t k = 0; k < faces; ++k) {
        const float x = float(k % 1000) * 8.0f, y = float(k / 1000) * 8.0f;
        polygons.push_back(preparePolygon({Vec3(x, y, 0), Vec3(x, y + 4, 0), Vec3(x + 4, y + 4, 0), Vec3(x + 4, y, 0)},
                                          Vec3(0, 0, 1), glow));
    }
    for (const bool radiosity : {false, true}) {
        auto lights = std::make_shared<LevelLights>();
        lights->surfaceRadiosity = radiosity;
        lights->textureNames = {"glow"};
        lights->textureNameIds = {0};
        LightSource source;
        source.surfaceName = 0;
        lights->lights = {source};
        FullLighting lighting;
        prepareFullLighting(lights, polygons, {}, lighting, 10);
        EXPECT_EQ(lighting.lights.size(), kMaxSurfaceCopies) << radiosity;
    }
}

// A face so far out that a step of 128 units is below the floats'
// precision there (1e10, where they are 1024 apart) makes no pieces and
// no copies, where its pieces once never ended.
TEST(FullLightSetUp, AFaceBeyondTheFloatsPrecisionOfAStepMakesNoPieces) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    const int32_t glow = w.addSolidTexture("glow", 16, 16, 250);
    w.addBox(Vec3(-256, -256, 0), Vec3(256, 256, 256), wall, bspwriter::Facing::inward);
    std::vector<Vec3> far = {Vec3(1e10f, -64, 8), Vec3(1e10f, 64, 8), Vec3(1e10f + 2048, 64, 8),
                             Vec3(1e10f + 2048, -64, 8)};
    if (bspwriter::frontNormal(far).z < 0.0f) far = {far.rbegin(), far.rend()};
    w.addFace(far, glow);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 64"}});
    w.addEntity(light("0 0 0", {{"_surface", "glow"}}));
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    ASSERT_EQ(scene.polygons.size(), 7u);
    EXPECT_TRUE(facePieces(scene.polygons[6], 128.0f, 0.0f).empty());
    FullLighting lighting;
    prepareFullLighting(scene.levelLights, scene.polygons, scene.textures, lighting, 10);
    EXPECT_TRUE(lighting.lights.empty());
}

}  // namespace

}  // namespace levelray
