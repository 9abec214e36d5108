#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/see_through.h"
#include "geometry/scene.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

// The texel is found as the texture lookup finds it: rounded to the nearest
// (halves away from zero) and wrapped.
TEST(SeeThrough, TexelRoundedAndWrappedAsTheLookupDoes) {
    SeeThroughMask mask;
    mask.width = 2;
    mask.height = 2;
    mask.clear = {0, 1, 0, 0};  // only texel (1, 0) is see-through
    Material m;
    m.sAxis = Vec3(1, 0, 0);
    m.tAxis = Vec3(0, 1, 0);
    m.sOffset = 0.25f;
    struct Case {
        float x, y;
        bool through;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false},     // u 0.25 -> 0
        {0.25f, 0.0f, true},     // u 0.5 -> 1
        {-0.75f, 0.0f, true},    // u -0.5 -> -1 -> 1
        {2.0f, 0.4f, false},     // u 2.25 -> 2 -> 0
        {3.0f, -2.4f, true},     // u 3.25 -> 3 -> 1, v -2.4 -> -2 -> 0
        {3.0f, 0.5f, false},     // v 0.5 -> 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(passesThrough(mask, m, Vec3(c.x, c.y, 7.0f)), c.through);
    }
}

// A fence of two texels at z = 1 (x 0 .. 0.5 see-through, 0.5 .. 1 not) in
// front of a plain square at z = 0, both facing +z: a ray passes the fence
// where its texel is see-through and meets what lies behind, and a shadow
// ray there is not blocked. Linear routines and hierarchy agree.
TEST(SeeThrough, RaysPassSeeThroughTexelsOnly) {
    Polygon fence = unitSquare(1.0f);
    fence.solid = true;
    fence.material.sAxis = Vec3(2, 0, 0);  // u = 2x: texel 0 for x < 0.25, 1 up to 0.75, then 0 again
    fence.material.tAxis = Vec3(0, 1, 0);
    auto mask = std::make_shared<SeeThroughMask>();
    mask->width = 2;
    mask->height = 1;
    mask->clear = {1, 0};
    fence.seeThrough = mask;
    Polygon floor = unitSquare(0.0f);
    floor.solid = true;

    Scene linear;
    linear.polygons = {floor, fence};
    Scene tree = linear;
    buildAccel(tree);
    ASSERT_NE(tree.accel, nullptr);

    struct Case {
        float x;
        int nearest;  // index of the polygon met, -1 for none
    };
    const Case cases[] = {{0.1f, 0}, {0.3f, 1}, {0.7f, 1}, {0.8f, 0}, {1.5f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const Ray down = makeRay(Vec3(c.x, 0.5f, 5.0f), Vec3(0, 0, -1));
        for (const Scene* scene : {&linear, &tree}) {
            HitInfo hit;
            EXPECT_EQ(scene->nearestHit(down, 100.0f, &hit), c.nearest);
            if (c.nearest >= 0) {
                EXPECT_EQ(hit.distance, c.nearest == 1 ? 4.0f : 5.0f);
            }
            // Toward a light above the fence: only the floor's own side matters.
            EXPECT_EQ(scene->occluded(down, 4.5f), c.nearest == 1);
            EXPECT_EQ(scene->occluded(down, 100.0f), c.nearest >= 0);
        }
    }
}

}  // namespace levelray
