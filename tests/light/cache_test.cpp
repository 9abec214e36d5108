#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "light/setup.h"
#include "light/full_light.h"
#include "light/cache.h"
#include "light/sampling.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"
#include "tests/support/shadow_room.h"

namespace levelray {

namespace {

using bspwriter::KeyValues;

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
// cone's edge trace the lights their grid points disagree on, and the grid
// points beyond the wall stand in for the edge of the floor.
TEST(FullLightCache, BlendsWhereShadowsAgreeAndIsExactAtTheirEdges) {
    const KeyValues spot = {{"mangle", "0 -90 0"}, {"angle", "50"}};
    const struct {
        const char* what;
        KeyValues world, first, second;
        float tolerance;
    } cases[] = {
        {"linear", {}, {}, {}, 1.5f},
        {"inverse square", {}, {{"delay", "2"}}, {{"delay", "2"}}, 1.5f},
        {"hard spot cones", {}, spot, spot, 1.5f},
        // Taken from the minimum light where the plate does not shade it.
        {"darkening light", {{"light", "200"}}, {{"light", "-450"}}, {}, 1.5f},
        // A blocked local minimum light: those pixels compute all of their light.
        {"local minimum light", {}, {{"delay", "4"}, {"light", "120"}}, {}, 1.5f},
    };
    for (const auto& c : cases) {
        Scene scene = shadowRoom(c.world, c.first, c.second);
        scene.fullLighting = prepareFullRender(scene, scene, FullLightRays());
        Camera camera = Camera::lookAt(Vec3(0, -400, 200), Vec3(0, 1, -0.3f), Vec3(0, 0, 1));
        setFieldOfView(camera, 90.0f);
        fitCameraToImage(camera, 320, 240);
        const FullLightRays rays{0, 0};
        const FullLightCache cache(scene, scene, camera, 320, 240, rays);
        const size_t floor = floorOf(scene);
        int queries = 0, edges = 0;
        float worst = 0.0f, before = NAN;
        for (float x = -120.0f; x < 511.9f; x += 0.37f) {
            HitInfo hit;
            hit.point = Vec3(x, 5.3f, 0.0f);
            hit.normal = Vec3(0, 0, 1);
            hit.distance = 600.0f;  // 3.75 units to a pixel: the coarsest grid
            const Vec3 blended = cache.valueAt(floor, hit);
            const Vec3 own = fullLightValue(*scene.fullLighting, scene, hit.point, hit.normal, rays);
            worst = std::max(worst, std::fabs(blended.x - own.x));
            if (std::fabs(own.x - before) > 20.0f) ++edges;
            before = own.x;
            ++queries;
        }
        EXPECT_LT(worst, c.tolerance) << c.what;
        // The sweep crosses sharp edges, and its points share grid points.
        EXPECT_GE(edges, 2) << c.what;
        EXPECT_LT(cache.keptPoints(), size_t(queries)) << c.what;
    }
}


// A face that carries a radiosity emitter is raised to the template's light
// (300, halved by the default range) in the emitter's colour; the faces
// around it are not.
TEST(FullLightCache, RaisesTheFacesOfRadiosityEmittersToTheirMinimum) {
    light_room::Room room;
    room.world = {{"_surflight_radiosity", "1"}};
    room.plateHeight = 256.0f;
    room.plateTexture = "glow";
    room.entities = {light_room::light("0 0 20", {{"_surface", "glow"}})};
    Scene scene = room.scene();
    scene.fullLighting = prepareFullRender(scene, scene, FullLightRays());
    Camera camera = Camera::lookAt(Vec3(0, -100, 100), Vec3(0, 0.3f, 1), Vec3(0, 0, 1));
    setFieldOfView(camera, 90.0f);
    fitCameraToImage(camera, 320, 240);
    const FullLightRays rays{0, 0};
    const FullLightCache cache(scene, scene, camera, 320, 240, rays);
    size_t plate = scene.polygons.size();
    for (size_t i = 0; i < scene.polygons.size(); ++i)
        if (scene.polygons[i].normal.z < -0.99f && std::fabs(scene.polygons[i].vertices[0].z - 256.0f) < 0.01f)
            plate = i;
    ASSERT_LT(plate, scene.polygons.size());
    const Vec3 colour = scene.fullLighting->lights.at(0).colour;
    EXPECT_EQ(maxChannel(colour), 1.0f);
    for (const float distance : {20.0f, 200.0f, 5000.0f}) {  // grids of every spacing
        HitInfo hit;
        hit.point = Vec3(10, 5, 256);
        hit.normal = Vec3(0, 0, -1);
        hit.distance = distance;
        expectNear(cache.valueAt(plate, hit), colour * 150.0f, 1e-3f, "on the emitting face");
        hit.point = Vec3(10, 5, 0);
        hit.normal = Vec3(0, 0, 1);
        const Vec3 floor = cache.valueAt(floorOf(scene), hit);
        EXPECT_LT(maxChannel(floor), 100.0f);
        expectNear(floor, fullLightValue(*scene.fullLighting, scene, hit.point, hit.normal, rays), 0.5f, "the floor");
    }
}

}  // namespace

}  // namespace levelray
