/*
 * Checks the light arriving straight from light entities at single points of a test room, against
 * values worked out by hand or summed light by light. The tests cover the edges and aim of
 * spotlights, the way area lights divide their brightness among copies, and the random estimate
 * used when many lights reach a point. Each describes a room by its world keys and entities and
 * asks for the value at a point and normal; the last prepares the scene itself, so that it can
 * draw repeatedly from one setup.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/samplers.h"
#include "light/full_light.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

TEST(FullLightDirect, SpotCones) {
    // Straight down from 100 units up: 20 degrees is atan(0.36397).
    const KeyValues down = {{"mangle", "0 -90 0"}};
    auto spot = [&](KeyValues more) {
        KeyValues kv = down;
        kv.insert(kv.end(), more.begin(), more.end());
        return light("0 0 100", kv);
    };
    // At 20 degrees off the axis the floor point is 36.4 units out and 106.4 from the light.
    // Without a cone edge it gets (300 - 106.4) * (0.5 + 0.5 * 0.94), about 187.7.
    const float x20 = 100.0f * std::tan(20.0f * 3.14159265f / 180.0f);
    const float d20 = std::sqrt(100.0f * 100.0f + x20 * x20);
    const float c20 = std::cos(20.0f * 3.14159265f / 180.0f);
    // The soft edge fades linearly in the cosine, not in the angle: (0.940 - 0.866) / (0.985 -
    // 0.866) is about 0.62, where halfway in degrees would give 0.5.
    const float soft = (c20 - std::cos(30.0f * 3.14159265f / 180.0f)) /
                       (std::cos(10.0f * 3.14159265f / 180.0f) - std::cos(30.0f * 3.14159265f / 180.0f));
    // Angles are full widths, so the default 40 reaches 20 degrees from the axis. A point 50 units
    // out lies at 26.6 degrees and stays dark.
    const std::vector<Case> cases = {
        {"inside the default cone of 40", plain(), {spot({})}, Vec3(0, 0, 0), grey(200)},
        {"outside it", plain(), {spot({})}, Vec3(50, 0, 0), grey(0)},
        {"inside a hard cone of 60", plain(), {spot({{"angle", "60"}})}, Vec3(x20, 0, 0),
         grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"_cone is the half angle", plain(), {spot({{"_cone", "30"}})}, Vec3(x20, 0, 0),
         grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"soft edge between 10 and 30 degrees", plain(), {spot({{"angle", "60"}, {"_softangle", "20"}})},
         Vec3(x20, 0, 0), grey((300 - d20) * (0.5f + 0.5f * c20) * soft)},
        {"a soft angle wider than the cone is a hard edge", plain(), {spot({{"angle", "60"}, {"_softangle", "80"}})},
         Vec3(x20, 0, 0), grey((300 - d20) * (0.5f + 0.5f * c20))},
        {"aimed at a target", plain(),
         {light("0 0 100", {{"target", "t"}}), {{"classname", "info_null"}, {"targetname", "t"}, {"origin", "0 0 0"}}},
         Vec3(50, 0, 0), grey(0)},
        {"the target's own point", plain(),
         {light("0 0 100", {{"target", "t"}}), {{"classname", "info_null"}, {"targetname", "t"}, {"origin", "0 0 0"}}},
         Vec3(0, 0, 0), grey(200)},
    };
    for (const Case& c : cases) {
        Room room;
        room.world = c.world;
        room.entities = c.entities;
        expectNear(valueAt(room, c.point, c.normal), c.expected, 0.05f, c.what);
    }
}

TEST(FullLightDirect, AreaLightsShareTheirValueAmongTheirCopies) {
    // _deviance: n copies, sharing the light except for linear ones.
    Room area{plain(), {light("0 0 100", {{"light", "50"}, {"delay", "3"}, {"_deviance", "4"}, {"_samples", "8"}})}};
    // Eight copies share the 50 between them. Distance does not weaken delay 3, so spreading the
    // copies hardly changes the sum.
    expectNear(valueAt(area, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{16, 0}), grey(50), 0.1f, "delay 3 area");
    Room linear{plain(), {light("0 0 100", {{"light", "150"}, {"_deviance", "1"}, {"_samples", "4"}})}};
    // Each of the four linear copies gives its full 150 - 100 = 50, hence 200. The tolerance is
    // wider because a displaced copy's distance changes its light.
    expectNear(valueAt(linear, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{16, 0}), grey(200), 2.0f, "linear area");
}

TEST(FullLightDirect, ManyLightsEstimateTheirSum) {
    const Vec3 point(0, 0, 0), normal(0, 0, 1);
    Room room;
    room.world = plain();
    room.plateHeight = 120.0f;
    for (size_t count : {size_t(8), size_t(12), size_t(40)}) {
        room.entities = manyLights(count);
        // The sum of the lights one at a time, each with its exact shadow.
        Vec3 exact;
        size_t hidden = 0;
        for (const KeyValues& l : room.entities) {
            Room one = room;
            one.entities = {l};
            const Vec3 v = valueAt(one, point, normal);
            // Counts lights that add nothing here; without at least one, the estimate would never
            // be tested against a blocked light.
            hidden += v.x == 0.0f;
            exact = exact + v;
        }
        ASSERT_GT(hidden, 0u);
        ASSERT_LT(exact.x, 250.0f);
        const Scene scene = room.scene();
        const auto lighting = prepareFullRender(scene, scene, FullLightRays());
        Vec3 mean;
        constexpr int kDraws = 4000;
        for (int i = 0; i < kDraws; ++i) {
            // A seed of its own makes each draw differ from the others yet repeat on every run.
            seedRandomForPixel(uint64_t(i));
            const Vec3 v = fullLightValue(*lighting, scene, point, normal, {0, 0});
            // A few lights are all traced: every draw gives the exact sum.
            if (count <= 12) expectNear(v, exact, 1e-3f * exact.x, std::to_string(count) + " lights");
            mean = mean + v * (1.0f / float(kDraws));
        }
        // With 40 lights a single draw may stray from the sum, so only the average of the 4000 is
        // held to it, within 1 percent.
        expectNear(mean, exact, 0.01f * exact.x, std::to_string(count) + " lights, mean");
    }
}

}  // namespace

}  // namespace levelray
