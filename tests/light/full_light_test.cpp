#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "light/full_light.h"
#include "sched/render_job.h"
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
using light_room::Case;
using light_room::manyLights;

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

}  // namespace

}  // namespace levelray
