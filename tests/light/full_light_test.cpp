#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/cull.h"
#include "light/cache.h"
#include "light/full_light.h"
#include "sched/render_job.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

TEST(FullLight, PointLightRules) {
    const Vec3 o(0, 0, 0);
    const float d141 = std::sqrt(2.0f) * 100.0f;
    const float cos45 = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        // Falloffs, the light 100 (or 128) units straight above the point.
        {"linear", plain(), {light("0 0 100")}, o, grey(200)},
        {"linear, wait", plain(), {light("0 0 100", {{"wait", "2"}})}, o, grey(100)},
        {"linear, _dist", plain({{"_dist", "0.5"}}), {light("0 0 100")}, o, grey(250)},
        {"linear beyond its reach", plain(), {light("0 0 400")}, o, grey(0)},
        {"far outside the level", plain(), {light("1e30 -1e30 1e30", {{"light", "1e30"}})}, o, grey(0)},
        {"_falloff", plain(), {light("0 0 100", {{"_falloff", "400"}})}, o, grey(225)},
        {"delay 1", plain(), {light("0 0 100", {{"light", "100"}, {"delay", "1"}})}, o, grey(128)},
        {"delay 2", plain(), {light("0 0 128", {{"light", "100"}, {"delay", "2"}})}, o, grey(100)},
        {"delay 3", plain(), {light("0 0 300", {{"light", "77"}, {"delay", "3"}})}, o, grey(77)},
        {"delay 5", plain(), {light("0 0 128", {{"light", "100"}, {"delay", "5"}})}, o, grey(25)},
        {"delay 4 raises each channel",
         plain(),
         {light("0 0 300", {{"light", "60"}, {"delay", "4"}, {"_color", "255 0 0"}}),
          light("0 0 100", {{"light", "140"}})},
         o,
         Vec3(60, 40, 40)},
        // The angle term, the light at 45 degrees.
        {"angle term", plain(), {light("100 0 100")}, o, grey((300 - d141) * (0.5f + 0.5f * cos45))},
        {"_anglescale 1", plain(), {light("100 0 100", {{"_anglescale", "1"}})}, o, grey((300 - d141) * cos45)},
        {"worldspawn _anglesense 0", plain({{"_anglesense", "0"}}), {light("100 0 100")}, o, grey(300 - d141)},
        {"behind the surface", plain(), {light("0 0 100")}, Vec3(0, 0, 1), grey(0), Vec3(0, 0, -1)},
        // Colour: 0-255, or three fractions of 255; brightness not normalised.
        {"_color", plain(), {light("0 0 100", {{"_color", "255 127.5 0"}})}, o, Vec3(200, 100, 0)},
        {"_color fractions", plain(), {light("0 0 100", {{"color", "1 0.5 0"}})}, o, Vec3(200, 100, 0)},
        // Styles: a light that starts off gives nothing.
        {"targeted light that starts off", plain(),
         {light("0 0 100", {{"targetname", "t1"}, {"spawnflags", "1"}})}, o, grey(0)},
        {"style 32 off", plain(), {light("0 0 100", {{"style", "32"}, {"spawnflags", "1"}})}, o, grey(0)},
        {"style 32 on", plain(), {light("0 0 100", {{"style", "32"}})}, o, grey(200)},
        {"style 1", plain(), {light("0 0 100", {{"style", "1"}, {"spawnflags", "1"}})}, o, grey(200)},
        // Minimum and negative light, then the final steps.
        {"_minlight", plain({{"_minlight", "50"}, {"_minlight_color", "255 0 0"}}), {}, o, Vec3(50, 0, 0)},
        {"worldspawn light as minlight", plain({{"light", "30"}}), {}, o, grey(30)},
        {"minlight below the light", plain({{"_minlight", "100"}}), {light("0 0 100")}, o, grey(200)},
        {"negative light after the minlight",
         plain({{"_minlight", "180"}}),
         {light("0 0 100"), light("0 0 50", {{"light", "-100"}})},
         o,
         grey(150)},
        {"negative light clamps at 0",
         plain({{"_minlight", "40"}}),
         {light("0 0 50", {{"light", "-100"}})},
         o,
         grey(0)},
        {"_range", {{"_range", "0.25"}}, {light("0 0 100")}, o, grey(50)},
        {"default range halves", {}, {light("0 0 100")}, o, grey(100)},
        {"_maxlight", plain({{"_maxlight", "120"}}), {light("0 0 100")}, o, grey(120)},
        {"_gamma", plain({{"_gamma", "2"}}), {light("0 0 100")}, o, grey(255.0f * std::sqrt(200.0f / 255.0f))},
        {"the clamp keeps the hue",
         plain(),
         {light("0 0 100", {{"light", "400"}, {"delay", "3"}, {"_color", "255 127.5 0"}})},
         o,
         Vec3(255, 127.5f, 0)},
        // Shadows: a plate between the light and the point.
        {"shadowed", plain(), {light("0 0 200")}, o, grey(0)},
        {"beside the shadow", plain(), {light("0 0 200")}, Vec3(200, 0, 0), grey((300 - std::sqrt(80000.0f)) *
                                                                                  (0.5f + 0.5f * std::sqrt(0.5f)))},
    };
    for (const Case& c : cases) {
        Room room;
        room.world = c.world;
        room.entities = c.entities;
        if (std::string(c.what).rfind("shadowed", 0) == 0 || std::string(c.what) == "beside the shadow")
            room.plateHeight = 100.0f;
        expectNear(valueAt(room, c.point, c.normal), c.expected, 0.05f, c.what);
    }
}

TEST(FullLight, PictureIgnoresLightmapsAndThreadCount) {
    Room room;
    room.world = {{"_sunlight", "150"}, {"_dirt", "1"}, {"_minlight", "10"}};
    room.skyRoof = true;
    room.plateHeight = 120.0f;
    room.entities = {light("0 0 60", {{"_deviance", "8"}, {"_color", "255 200 100"}}),
                     light("-200 100 200", {{"delay", "2"}, {"light", "200"}, {"mangle", "0 -60 0"}})};
    auto picture = [](const Room& r, int threads) {
        const std::vector<uint8_t> bytes = r.writer().build();
        Scene scene;
        EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
        RenderSettings s;
        s.width = 64;
        s.height = 48;
        s.threads = threads;
        s.shadowRays = 4;
        s.occlusionRays = 8;
        s.lighting = Lighting::full;
        RenderJob job(s);
        job.run(scene, scene.cameras[0]);
        return job.image().pixels;
    };
    const std::vector<uint8_t> one = picture(room, 1);
    size_t lit = 0;
    for (size_t i = 0; i < one.size(); i += 4) lit += one[i] > 0 || one[i + 1] > 0 || one[i + 2] > 0;
    EXPECT_GT(lit, one.size() / 8);
    EXPECT_EQ(picture(room, 7), one);
    Room baked = room;
    baked.bakedSamples = true;
    EXPECT_EQ(picture(baked, 3), one);
    // Lights drawn at random among many: still the same picture.
    Room many = room;
    for (const KeyValues& l : manyLights(40)) many.entities.push_back(l);
    const std::vector<uint8_t> drawn = picture(many, 1);
    EXPECT_NE(drawn, one);
    EXPECT_EQ(picture(many, 7), drawn);
}

// The room with a door in one corner (a brush entity's plate facing up, 1
// unit above the floor, 2 from the walls) of these keys: the light on the
// door and on the floor in the next corner, as a render's shading takes it
// from the polygon it hits.
struct DoorAndFloor {
    Vec3 door, floor;
};
DoorAndFloor doorAndFloor(const KeyValues& world, const KeyValues& door, const std::vector<KeyValues>& lights,
                          const FullLightRays& rays) {
    Room room;
    room.world = world;
    room.entities = lights;
    bspwriter::LevelWriter w = room.writer();
    const int32_t model = w.beginModel();
    std::vector<Vec3> plate = {Vec3(448, 448, 1), Vec3(448, 510, 1), Vec3(510, 510, 1), Vec3(510, 448, 1)};
    if (bspwriter::frontNormal(plate).z < 0.0f) plate = {plate.rbegin(), plate.rend()};
    w.addFace(plate, 0);
    KeyValues entity = door;
    entity.push_back({"classname", "func_door"});
    entity.push_back({"model", "*" + std::to_string(model)});
    w.addEntity(entity);
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    Scene casters = copyCasterScene(scene, Casters::compiled);
    casters.fullLighting = prepareFullRender(scene, casters, FullLightRays());
    Camera camera = Camera::lookAt(Vec3(0, -400, 200), Vec3(0, 1, -0.3f), Vec3(0, 0, 1));
    setFieldOfView(camera, 90.0f);
    fitCameraToImage(camera, 320, 240);
    const FullLightCache cache(scene, casters, camera, 320, 240, rays);
    auto at = [&](float z, const Vec3& point) {
        for (size_t i = 0; i < scene.polygons.size(); ++i) {
            const Polygon& p = scene.polygons[i];
            if (p.normal.z < 0.99f || std::fabs(p.vertices[0].z - z) > 0.01f) continue;
            HitInfo hit;
            hit.point = point;
            hit.normal = p.normal;
            hit.distance = 600.0f;
            return cache.valueAt(i, hit);
        }
        ADD_FAILURE() << "no face at height " << z;
        return Vec3();
    };
    return DoorAndFloor{at(1.0f, Vec3(500, 500, 1)), at(0.0f, Vec3(500, -500, 0))};
}

// A brush entity's `_minlight` raises its own faces, to the larger of it and
// the world's, and its `_dirt -1` keeps occlusion off them; the world's
// faces keep the world's light.
TEST(FullLight, BrushEntitiesKeepTheirOwnMinimumLightAndOcclusion) {
    const FullLightRays rays{0, 48};
    {
        const DoorAndFloor v = doorAndFloor(plain(), {{"_minlight", "80"}}, {}, rays);
        expectNear(v.door, grey(80), 0.01f, "the door's minimum light in an unlit world");
        expectNear(v.floor, grey(0), 0.01f, "the unlit floor");
    }
    {
        const DoorAndFloor v = doorAndFloor(plain({{"_minlight", "100"}}), {{"minlight", "80"}}, {}, rays);
        expectNear(v.door, grey(100), 0.01f, "the world's minimum light is the larger");
    }
    {
        const DoorAndFloor v = doorAndFloor(plain({{"_minlight", "40"}}),
                                            {{"_minlight", "80"}, {"_minlight_color", "255 0 0"}}, {}, rays);
        expectNear(v.door, Vec3(80, 40, 40), 0.01f, "a coloured minimum light, per channel");
        expectNear(v.floor, grey(40), 0.01f, "the world's floor");
    }
    // Occlusion of the minimum light and of a light: the door in its corner
    // stays as bright as the open floor, the floor in the next corner darkens.
    const KeyValues dirty = plain({{"_dirt", "1"}, {"_minlight", "100"}});
    {
        const DoorAndFloor v = doorAndFloor(dirty, {{"_dirt", "-1"}}, {}, rays);
        expectNear(v.door, grey(100), 0.01f, "_dirt -1");
        EXPECT_LT(v.floor.x, 90.0f);
        const DoorAndFloor plainDoor = doorAndFloor(dirty, {}, {}, rays);
        EXPECT_LT(plainDoor.door.x, 90.0f) << "a door without the key is darkened";
        expectNear(doorAndFloor(dirty, {{"dirt", "0"}}, {}, rays).door, plainDoor.door, 0.01f, "dirt 0");
    }
    {
        const std::vector<KeyValues> lamp = {light("0 0 300", {{"light", "200"}, {"delay", "3"}})};
        const DoorAndFloor v = doorAndFloor(plain({{"_dirt", "1"}}), {{"_dirt", "-1"}}, lamp, rays);
        const float open = 200.0f * (0.5f + 0.5f * 299.0f / length(Vec3(500, 500, 299)));
        expectNear(v.door, grey(open), 0.2f, "a light on a door with _dirt -1");
        EXPECT_LT(v.floor.x, 0.9f * open);
    }
}

// Keys past the float range make light past it: a brush entity's minimum
// light of 1e30 in a colour of 1e30, a light of 1e38 falling off as the
// inverse square. Such light is as bright as light gets, never black.
TEST(FullLight, LightPastTheFloatRangeIsTheBrightest) {
    const FullLightRays rays{0, 0};
    const DoorAndFloor door = doorAndFloor(plain(), {{"_minlight", "1e30"}, {"_mincolor", "1e30 1e30 1e30"}}, {}, rays);
    expectNear(door.door, grey(255), 0.01f, "the door's minimum light");
    expectNear(door.floor, grey(0), 0.01f, "the unlit floor");
    const std::vector<KeyValues> lamp = {light("0 0 300", {{"light", "1e38"}, {"delay", "2"}})};
    expectNear(doorAndFloor(plain(), {}, lamp, rays).floor, grey(255), 0.01f, "the floor under the lamp");
}

}  // namespace

}  // namespace levelray
