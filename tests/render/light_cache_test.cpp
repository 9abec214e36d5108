#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bspwriter/bspwriter.h"
#include "geometry/full_lighting.h"
#include "level/loader.h"
#include "render/full_light.h"
#include "render/light_cache.h"

namespace levelray {

namespace {

using bspwriter::Facing;
using bspwriter::KeyValues;
using bspwriter::LevelWriter;

// A 1024 x 1024 x 512 room with a 64-unit plate at z = 100 over the middle
// of the floor, a light above the plate and one by a wall.
Scene shadowRoom(const KeyValues& lightKeys) {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    w.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), wall, Facing::inward);
    std::vector<Vec3> plate = {Vec3(-32, -32, 100), Vec3(-32, 32, 100), Vec3(32, 32, 100), Vec3(32, -32, 100)};
    if (bspwriter::frontNormal(plate).z > 0.0f) plate = {plate.rbegin(), plate.rend()};
    w.addFace(plate, wall);
    w.addEntity({{"classname", "worldspawn"}, {"_range", "1"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 -400 200"}, {"mangle", "20 90 0"}});
    for (const char* origin : {"0 0 300", "440 0 64"}) {
        KeyValues light = {{"classname", "light"}, {"origin", origin}, {"light", "300"}};
        light.insert(light.end(), lightKeys.begin(), lightKeys.end());
        w.addEntity(light);
    }
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    return scene;
}

size_t floorOf(const Scene& scene) {
    for (size_t i = 0; i < scene.polygons.size(); ++i) {
        const Polygon& p = scene.polygons[i];
        if (p.normal.z > 0.99f && std::fabs(p.vertices[0].z) < 0.01f) return i;
    }
    ADD_FAILURE() << "no floor";
    return 0;
}

// Across the plate's shadow and up to a wall, the blended light is the
// light each point computes by itself, within what blending a falloff
// over 8 units rounds off beside a light: the pixels at a shadow's or a
// cone's edge compute their own, and the grid points beyond the wall stand
// in for the edge of the floor.
TEST(FullLightCache, BlendsWhereShadowsAgreeAndIsExactAtTheirEdges) {
    const struct {
        const char* what;
        KeyValues keys;
        float tolerance;
    } cases[] = {
        {"linear", {}, 1.5f},
        {"inverse square", {{"delay", "2"}}, 1.5f},
        {"hard spot cone", {{"mangle", "0 -90 0"}, {"angle", "50"}}, 1.5f},
    };
    for (const auto& c : cases) {
        Scene scene = shadowRoom(c.keys);
        RenderSettings settings;
        scene.fullLighting = prepareFullRender(scene, scene, settings);
        Camera camera = Camera::lookAt(Vec3(0, -400, 200), Vec3(0, 1, -0.3f), Vec3(0, 0, 1));
        setFieldOfView(camera, 90.0f);
        fitCameraToImage(camera, 320, 240);
        const FullLightRays rays{0, 0};
        const FullLightCache cache(scene, scene, camera, 320, rays);
        const size_t floor = floorOf(scene);
        int queries = 0, lit = 0, dark = 0;
        float worst = 0.0f;
        for (float x = -120.0f; x < 511.9f; x += 0.37f) {
            HitInfo hit;
            hit.point = Vec3(x, 5.3f, 0.0f);
            hit.normal = Vec3(0, 0, 1);
            hit.distance = 600.0f;  // 3.75 units to a pixel: the coarsest grid
            const Vec3 blended = cache.valueAt(floor, hit);
            const Vec3 own = fullLightValue(*scene.fullLighting, scene, hit.point, hit.normal, rays);
            worst = std::max(worst, std::fabs(blended.x - own.x));
            ++queries;
            if (own.x > 50.0f) ++lit;
            if (own.x < 30.0f) ++dark;
        }
        EXPECT_LT(worst, c.tolerance) << c.what;
        // The sweep crosses light and shadow, and shares grid points.
        EXPECT_GT(lit, 50) << c.what;
        EXPECT_GT(dark, 20) << c.what;
        EXPECT_LT(cache.keptPoints(), size_t(queries)) << c.what;
    }
}

}  // namespace

}  // namespace levelray
