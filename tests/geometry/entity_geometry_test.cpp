#include <gtest/gtest.h>

#include "geometry/cull.h"
#include "geometry/entity_geometry.h"
#include "geometry/scene.h"

namespace levelray {

namespace {

TEST(ModelLight, BlendsTheCornersLightAcrossTheTriangle) {
    ModelTriangleLight t;
    t.corner[0] = Vec3(0, 0, 0);
    t.corner[1] = Vec3(4, 0, 0);
    t.corner[2] = Vec3(0, 4, 0);
    t.light[0] = Vec3(1, 0, 0);
    t.light[1] = Vec3(0, 1, 0);
    t.light[2] = Vec3(0, 0, 1);
    const Vec3 corner = blendedLight(t, Vec3(4, 0, 0));
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    const Vec3 middle = blendedLight(t, Vec3(1, 2, 0));
    EXPECT_FLOAT_EQ(middle.x, 0.25f);
    EXPECT_FLOAT_EQ(middle.y, 0.25f);
    EXPECT_FLOAT_EQ(middle.z, 0.5f);
    // Off the triangle (a hit on its edge, rounded outwards): the nearest of its light.
    const Vec3 outside = blendedLight(t, Vec3(4, 4, 0));
    EXPECT_FLOAT_EQ(outside.y + outside.z, 1.0f);
    EXPECT_FLOAT_EQ(outside.x, 0.0f);
    t.corner[2] = Vec3(8, 0, 0);  // no area: the first corner's light
    EXPECT_EQ(blendedLight(t, Vec3(1, 0, 0)), Vec3(1, 0, 0));
}

// A sprite faces the camera it is culled for, its texels one unit apart
// and its top-left texel at the top left.
TEST(Billboard, FacesTheCameraOfTheCulledScene) {
    Scene scene;
    Billboard b;
    b.origin = Vec3(100, 10, 20);
    b.left = -4;
    b.top = 8;
    b.width = 8;
    b.height = 16;
    b.textureIndex = 3;
    scene.billboards.push_back(b);
    for (const Vec3& direction : {Vec3(1, 0, 0), Vec3(1, 1, -0.5f)}) {
        Camera camera = Camera::lookAt(Vec3(0, 0, 0), normalized(direction), Vec3(0, 0, 1));
        camera.rightScale = camera.upScale = 1.0f;
        const Scene culled = cullScene(scene, camera);
        ASSERT_EQ(culled.polygons.size(), 1u);
        const Polygon& p = culled.polygons[0];
        EXPECT_NEAR(dot(p.normal, camera.forward), -1.0f, 1e-5f);
        EXPECT_EQ(p.material.textureIndex, 3);
        const Vec3 topLeft = b.origin - 4.0f * camera.right + 8.0f * camera.up;
        const std::pair<float, float> uv = p.material.textureCoordinates(topLeft + 0.5f * camera.right - 0.5f * camera.up);
        EXPECT_NEAR(uv.first, 0.0f, 1e-4f);
        EXPECT_NEAR(uv.second, 0.0f, 1e-4f);
        const std::pair<float, float> far = p.material.textureCoordinates(b.origin + 3.5f * camera.right - 7.5f * camera.up);
        EXPECT_NEAR(far.first, 7.0f, 1e-4f);
        EXPECT_NEAR(far.second, 15.0f, 1e-4f);
        // A ray from the camera to the sprite's middle meets it.
        Ray ray;
        ray.origin = camera.position;
        ray.direction = normalized(b.origin - camera.position);
        HitInfo hit;
        EXPECT_EQ(culled.nearestHit(ray, 1000.0f, &hit), 0);
    }
}

}  // namespace

}  // namespace levelray
