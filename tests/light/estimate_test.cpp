#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "light/estimate.h"
#include "light/full_light.h"
#include "tests/support/lit_room.h"
#include "tests/support/run_pool.h"

namespace levelray {

namespace {

// The room fixture's names, unqualified.
using namespace light_room;

EstimatedSettings estimate(const Scene& scene, const KeyValues& ownKeys, std::vector<KeyValues> entities) {
    // The level's own keys: what the estimate starts from.
    Room own{ownKeys, std::move(entities)};
    const Scene plain = own.scene();
    return estimateSettings(scene, scene, *plain.levelLights, FullLightRays{0, 48});
}

// Lightmaps made at known settings give those settings back, gamma 1
// included where they were made without a tone curve.
TEST(EstimateSettings, RecoversTheSettingsTheLightmapsWereMadeWith) {
    const std::vector<KeyValues> lights = {light("-300 -200 200", {{"light", "250"}}),
                                           light("300 250 100", {{"light", "200"}, {"wait", "0.5"}})};
    struct Row {
        KeyValues keys;
        float range;
        float angleScale;
        bool dirt;
        float bounceScale = 0.0f;
        float gamma = 1.0f;
    };
    const Row rows[] = {
        {{{"_range", "0.7"}}, 0.7f, 0.5f, false},
        {{{"_range", "0.4"}, {"_anglescale", "1"}}, 0.4f, 1.0f, false},
        {{{"_range", "0.5"}, {"_dirt", "1"}, {"_minlight_dirt", "0"}}, 0.5f, 0.5f, true},
        {{{"_range", "0.6"}, {"_bounce", "1"}, {"_bouncescale", "1.5"}}, 0.6f, 0.5f, false, 1.5f},
        // The compiler's tone curve, after the range.
        {{{"_range", "0.5"}, {"_gamma", "1.5"}}, 0.5f, 0.5f, false, 0.0f, 1.5f},
        {{{"_range", "0.6"}, {"_anglescale", "1"}, {"_gamma", "2"}}, 0.6f, 1.0f, false, 0.0f, 2.0f},
        {{{"_range", "0.45"}, {"_gamma", "1.7"}}, 0.45f, 0.5f, false, 0.0f, 1.7f},
    };
    for (const Row& row : rows) {
        Room room{row.keys, lights};
        const Scene scene = litRoom(room);
        const EstimatedSettings e = estimate(scene, {}, lights);
        SCOPED_TRACE(row.keys.back().first);
        ASSERT_TRUE(e.read);
        EXPECT_FALSE(e.uniform);
        EXPECT_GT(e.luxels, 100u);
        EXPECT_NEAR(e.range, row.range, 0.02f);
        EXPECT_EQ(e.angleScale, row.angleScale);
        EXPECT_EQ(e.dirt, row.dirt);
        EXPECT_NEAR(e.bounceScale, row.bounceScale, 0.25f);
        EXPECT_NEAR(e.gamma, row.gamma, 0.03f);
        EXPECT_EQ(e.minlight, 0.0f) << "exact zeros in the corners' shadows";
    }
}

// Faces that share one lightmap over and over (no compiler writes them)
// are read only as far as the lump could hold apart: 3000 faces of a
// million luxels each, all at offset 0 of a lump of a million bytes,
// leave the reading quick and small, its fit as many luxels as ever.
TEST(EstimateSettings, FacesSharingOneLightmapAreReadAsFarAsTheLumpHolds) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    std::vector<uint8_t> samples(1001 * 1001);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint8_t(10 + k % 200);
    const int32_t offset = w.addLighting(samples);
    for (int k = 0; k < 3000; ++k) {
        bspwriter::FaceDesc face;
        const float z = float(k % 300);
        face.corners = {Vec3(-8000, -8000, z), Vec3(-8000, 8000, z), Vec3(8000, 8000, z), Vec3(8000, -8000, z)};
        if (bspwriter::frontNormal(face.corners).z < 0.0f) face.corners = {face.corners.rbegin(), face.corners.rend()};
        face.texture = wall;
        face.hasAxes = true;
        face.axes = {Vec3(1, 0, 0), 0.0f, Vec3(0, 1, 0), 0.0f};
        face.lightOffset = offset;
        face.styles = {{0, 255, 255, 255}};
        w.addFace(face);
    }
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity(light("0 0 200"));
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    ASSERT_EQ(scene.polygons.size(), 3000u);
    ASSERT_EQ(scene.polygons[0].lightmap.width * scene.polygons[0].lightmap.height, 1001 * 1001);
    const EstimatedSettings e = estimateSettings(scene, scene, *scene.levelLights, FullLightRays{0, 4});
    EXPECT_TRUE(e.read);
    EXPECT_EQ(e.luxels, kMaxFitLuxels);
}

// Occlusion alone against a uniform 255 is its own class; a level without
// lightmaps has nothing to read.
TEST(EstimateSettings, UniformOcclusionAndNoLightmaps) {
    Room room{{{"_minlight", "255"}, {"_minlight_dirt", "1"}, {"_range", "0.5"}}, {}};
    const EstimatedSettings uniform = estimate(litRoom(room), {}, {});
    EXPECT_TRUE(uniform.read);
    EXPECT_TRUE(uniform.uniform);

    Room dark{{}, {light("0 0 200")}};
    const Scene scene = dark.scene();
    EXPECT_FALSE(estimateSettings(scene, scene, *scene.levelLights, FullLightRays{0, 48}).read);
}

// A styled light fills a lightmap of its own: the style-0 fit leaves it
// out, and with a bounce the styled lightmaps tell whether it bounced.
TEST(EstimateSettings, StyledLightmapsLeaveTheFitAloneAndTellWhetherStyledLightBounces) {
    const std::vector<KeyValues> steady = {light("-300 -200 200", {{"light", "250"}}),
                                           light("300 250 100", {{"light", "200"}, {"wait", "0.5"}})};
    const KeyValues styled = light("0 350 60", {{"light", "400"}, {"style", "5"}});
    std::vector<KeyValues> all = steady;
    all.push_back(styled);
    const KeyValues keys = {{"_range", "0.6"}, {"_bounce", "1"}, {"_bouncescale", "1.5"}};
    for (const bool bounceStyled : {false, true}) {
        SCOPED_TRACE(bounceStyled);
        KeyValues styledKeys = keys;
        styledKeys.push_back({"_bouncestyled", bounceStyled ? "1" : "0"});
        const Scene scene =
            litRoom(Room{keys, all}, {Slot{0, Room{keys, steady}}, Slot{5, Room{styledKeys, {styled}}}});
        const EstimatedSettings e = estimate(scene, {}, all);
        EXPECT_NEAR(e.range, 0.6f, 0.02f);
        EXPECT_NEAR(e.bounceScale, 1.5f, 0.25f);
        EXPECT_GE(e.styledLuxels, kLeastStyledLuxels);
        EXPECT_EQ(e.bounceStyled, bounceStyled);
    }
}

// The same settings on any number of threads, to the last bit (the room's
// occlusion traced too, though beside a bounce it is too slight to be read).
TEST(EstimateSettings, TheSameOnAnyThreadCount) {
    const std::vector<KeyValues> lights = {light("-300 -200 200", {{"light", "250"}}),
                                           light("300 250 100", {{"light", "200"}, {"wait", "0.5"}})};
    const Scene scene =
        litRoom(Room{{{"_range", "0.55"}, {"_bounce", "1"}, {"_dirt", "1"}, {"_minlight_dirt", "0"}}, lights});
    auto at = [&](int threads) {
        RunPoolSize pool(threads);
        return estimate(scene, {}, lights);
    };
    const EstimatedSettings one = at(1);
    for (const int threads : {2, 5, 16}) {
        const EstimatedSettings e = at(threads);
        EXPECT_EQ(e.range, one.range) << threads;
        EXPECT_EQ(e.bounceScale, one.bounceScale) << threads;
        EXPECT_EQ(e.minlight, one.minlight) << threads;
        EXPECT_EQ(e.angleScale, one.angleScale) << threads;
        EXPECT_EQ(e.dirt, one.dirt) << threads;
    }
    EXPECT_GT(one.bounceScale, 0.0f);
}

}  // namespace

}  // namespace levelray
