#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "light/estimate.h"
#include "light/full_light.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

using light_room::KeyValues;
using light_room::light;
using light_room::Room;

// The room's lightmaps filled from the program's own full light with the
// room's keys: each solid face gets a style-0 lightmap over its extent
// (16 units a luxel), each sample the value at its luxel point (1 unit off
// the face) as a lightmap byte.
Scene litRoom(const Room& room) {
    Scene scene = room.scene();
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    auto baked = std::make_shared<BakedLighting>(scene.baked ? *scene.baked : BakedLighting());
    baked->mono.clear();
    for (Polygon& polygon : scene.polygons) {
        if (!polygon.solid || polygon.material.sky) continue;
        FaceLightmap& map = polygon.lightmap;
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const Vec3& corner : polygon.vertices) {
            const auto [u, v] = polygon.material.textureCoordinates(corner);
            lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
            lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
        }
        map.slots = 1;
        map.styles[0] = 0;
        map.luxelSize = 16.0f;
        map.texMinS = std::floor(lo[0] / 16.0f) * 16.0f;
        map.texMinT = std::floor(lo[1] / 16.0f) * 16.0f;
        map.width = int32_t(std::ceil(hi[0] / 16.0f) - std::floor(lo[0] / 16.0f)) + 1;
        map.height = int32_t(std::ceil(hi[1] / 16.0f) - std::floor(lo[1] / 16.0f)) + 1;
        map.offset = int32_t(baked->mono.size());
        const Material& m = polygon.material;
        const Vec3 a = m.sAxis, b = m.tAxis, n = polygon.normal;
        const float det = dot(a, cross(b, n));
        for (int32_t j = 0; j < map.height; ++j)
            for (int32_t i = 0; i < map.width; ++i) {
                const float u = map.texMinS + float(i) * map.luxelSize - m.sOffset;
                const float v = map.texMinT + float(j) * map.luxelSize - m.tOffset;
                const Vec3 p = (cross(b, n) * u + cross(n, a) * v + cross(a, b) * dot(n, polygon.point)) * (1.0f / det);
                const Vec3 value = fullLightValue(*lighting, scene, p + n, n, FullLightRays{0, 48});
                baked->mono.push_back(uint8_t(std::lround(std::min(255.0f, (value.x + value.y + value.z) / 3.0f))));
            }
    }
    scene.baked = baked;
    return scene;
}

EstimatedSettings estimate(const Scene& scene, const KeyValues& ownKeys, std::vector<KeyValues> entities) {
    // The level's own keys: what the estimate starts from.
    Room own{ownKeys, std::move(entities)};
    const Scene plain = own.scene();
    return estimateSettings(scene, scene, *plain.levelLights, FullLightRays{0, 48});
}

// Lightmaps made at known settings give those settings back.
TEST(EstimateSettings, RecoversTheSettingsTheLightmapsWereMadeWith) {
    const std::vector<KeyValues> lights = {light("-300 -200 200", {{"light", "250"}}),
                                           light("300 250 100", {{"light", "200"}, {"wait", "0.5"}})};
    struct Row {
        KeyValues keys;
        float range;
        float angleScale;
        bool dirt;
    };
    const Row rows[] = {
        {{{"_range", "0.7"}}, 0.7f, 0.5f, false},
        {{{"_range", "0.4"}, {"_anglescale", "1"}}, 0.4f, 1.0f, false},
        {{{"_range", "0.5"}, {"_dirt", "1"}, {"_minlight_dirt", "0"}}, 0.5f, 0.5f, true},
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
        EXPECT_EQ(e.bounceScale, 0.0f);
        EXPECT_EQ(e.minlight, 0.0f) << "exact zeros in the corners' shadows";
    }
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

}  // namespace

}  // namespace levelray
