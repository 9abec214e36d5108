/*
 * Checks how a ray meets planes and polygons: intersectPlane gives the distance to a plane faced
 * from its front, intersectPolygons picks the nearest polygon within a maximum distance, and
 * isOccluded asks only whether there is one. A miss has to leave the outputs as they were, so the
 * miss cases fill them with marker values first. Ties, limits and directions that are not a number
 * get their own cases, because their outcome hangs on how the comparisons are written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/polygon.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A HitInfo filled with values no intersection produces, to see it untouched.
HitInfo sentinelHit() {
    HitInfo hit;
    hit.point = {-7, -7, -7};
    hit.normal = {-8, -8, -8};
    hit.distance = -9;
    return hit;
}

void expectUntouched(const HitInfo& hit) {
    EXPECT_EQ(hit.point, Vec3(-7, -7, -7));
    EXPECT_EQ(hit.normal, Vec3(-8, -8, -8));
    EXPECT_EQ(hit.distance, -9.0f);
}

struct SquareCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    bool hit;
    float distance;
    Vec3 point;
};

TEST(IntersectPolygons, UnitSquareCases) {
    // For the oblique ray, the distance is 1 / 0.8 = 1.25 and x = 0.6 * 1.25 = 0.75. Corners and
    // edges count as inside, since a value of exactly 0 against an edge plane passes. A square
    // behind the ray's origin has its plane at a negative distance, which intersectPolygons turns
    // down.
    const SquareCase cases[] = {
        {"centre from the front", {0.5f, 0.5f, 5}, {0, 0, -1}, true, 5, {0.5f, 0.5f, 0}},
        {"back side", {0.5f, 0.5f, -5}, {0, 0, 1}, false, 0, {}},
        {"beside the square", {1.5f, 0.5f, 5}, {0, 0, -1}, false, 0, {}},
        {"just outside an edge", {0.5f, -0.001f, 5}, {0, 0, -1}, false, 0, {}},
        {"corner", {0, 0, 5}, {0, 0, -1}, true, 5, {0, 0, 0}},
        {"opposite corner", {1, 1, 5}, {0, 0, -1}, true, 5, {1, 1, 0}},
        {"on an edge", {1, 0.5f, 2}, {0, 0, -1}, true, 2, {1, 0.5f, 0}},
        {"behind the origin", {0.5f, 0.5f, -5}, {0, 0, -1}, false, 0, {}},
        {"just behind the origin", {0.5f, 0.5f, -0.25f}, {0, 0, -1}, false, 0, {}},
        {"parallel to the plane", {0.5f, 0.5f, 0}, {1, 0, 0}, false, 0, {}},
        {"oblique", {0, 0.5f, 1}, {0.6f, 0, -0.8f}, true, 1.25f, {0.75f, 0.5f, 0}},
    };
    const std::vector<Polygon> squares = {unitSquare()};
    for (const SquareCase& c : cases) {
        SCOPED_TRACE(c.name);
        HitInfo hit = sentinelHit();
        int index = makeRay(c.origin, c.direction).intersectPolygons(100, squares, &hit);
        if (!c.hit) {
            EXPECT_EQ(index, -1);
            expectUntouched(hit);
            continue;
        }
        EXPECT_EQ(index, 0);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        EXPECT_TRUE(near(hit.point, c.point));
        EXPECT_EQ(hit.normal, Vec3(0, 0, 1));
    }
}

TEST(IntersectPolygons, EmptyListReturnsMinusOneAndLeavesHitUntouched) {
    HitInfo hit = sentinelHit();
    EXPECT_EQ(makeRay({0.5f, 0.5f, 5}, {0, 0, -1}).intersectPolygons(100, {}, &hit), -1);
    expectUntouched(hit);
}

TEST(IntersectPolygons, NearestWinsWhateverItsPosition) {
    // The first argument of unitSquare is its height, so from z = 10 the square at 3 is 7 away,
    // against 10 and 9 for the others.
    const Ray ray = makeRay({0.5f, 0.5f, 10}, {0, 0, -1});
    HitInfo hit;
    // Visited last to first, so the nearer square is met first in one list and last in the other.
    EXPECT_EQ(ray.intersectPolygons(100, {unitSquare(0), unitSquare(3), unitSquare(1)}, &hit), 1);
    EXPECT_EQ(hit.distance, 7.0f);
    EXPECT_EQ(hit.point, Vec3(0.5f, 0.5f, 3));
    EXPECT_EQ(ray.intersectPolygons(100, {unitSquare(3), unitSquare(0), unitSquare(1)}, &hit), 0);
    EXPECT_EQ(hit.distance, 7.0f);
}

// As the list is visited from the end, a hit at an equal distance has to replace the one already
// held. In the second list the square at -2 is 7 away, so index 1 is the lowest of the three at
// distance 5.
TEST(IntersectPolygons, EqualDistancesGoToTheLowestIndex) {
    const Ray ray = makeRay({0.5f, 0.5f, 5}, {0, 0, -1});
    EXPECT_EQ(ray.intersectPolygons(100, {unitSquare(0, 1), unitSquare(0, 2)}, nullptr), 0);
    EXPECT_EQ(ray.intersectPolygons(100, {unitSquare(-2), unitSquare(0, 1), unitSquare(0, 2), unitSquare(0, 3)},
                                    nullptr),
              1);
}

TEST(IntersectPolygons, MaxDistanceIsInclusive) {
    const Ray ray = makeRay({0.5f, 0.5f, 5}, {0, 0, -1});
    const std::vector<Polygon> squares = {unitSquare()};
    HitInfo hit = sentinelHit();
    EXPECT_EQ(ray.intersectPolygons(5.0f, squares, &hit), 0);
    EXPECT_EQ(hit.distance, 5.0f);
    hit = sentinelHit();
    // The largest float below 5, so even the smallest shortfall rejects the hit.
    EXPECT_EQ(ray.intersectPolygons(std::nextafter(5.0f, 0.0f), squares, &hit), -1);
    expectUntouched(hit);
    // A hit at distance zero is accepted too.
    EXPECT_EQ(makeRay({0.5f, 0.5f, 0}, {0, 0, -1}).intersectPolygons(0.0f, squares, nullptr), 0);
}

TEST(IntersectPolygons, RayWithoutDirectionIsAlwaysBlocked) {
    // The occlusion fold can yield a not-a-number direction; such a ray passes
    // every test, so each polygon visited is accepted and the lowest index wins.
    const Ray ray = makeRay({0.5f, 0.5f, 5}, {kNaN, kNaN, kNaN});
    // Comparisons with not-a-number are false, so this holds only while the tests reject on a true
    // comparison; turning one round would make such rays miss.
    EXPECT_EQ(ray.intersectPolygons(100, {unitSquare(0), unitSquare(1), unitSquare(2)}, nullptr), 0);
    Scene scene;
    scene.polygons = {unitSquare(0)};
    // The square's height is 5 below the origin, beyond this limit of 1, and it blocks all the
    // same.
    EXPECT_TRUE(ray.isOccluded(1.0f, scene));
    float t = -42;
    EXPECT_TRUE(ray.intersectPlane({3, 4, 0}, {0, 0, 1}, t));
    EXPECT_TRUE(std::isnan(t));
}

TEST(IsOccluded, AsksForAnyPolygonWithinMaxDistance) {
    Scene scene;
    scene.polygons = {unitSquare(0)};
    const Ray ray = makeRay({0.5f, 0.5f, 5}, {0, 0, -1});
    EXPECT_TRUE(ray.isOccluded(5.0f, scene));
    EXPECT_TRUE(ray.isOccluded(100.0f, scene));
    EXPECT_FALSE(ray.isOccluded(4.5f, scene));
    EXPECT_FALSE(makeRay({0.5f, 0.5f, 5}, {0, 0, 1}).isOccluded(100.0f, scene));
    EXPECT_FALSE(ray.isOccluded(100.0f, Scene()));
}

struct PlaneCase {
    const char* name;
    Vec3 direction;
    bool meets;
    float t;
};

TEST(IntersectPlane, FrontSideThreshold) {
    const float at = -1e-5f;
    // Gives the direction unit length. The subtracted square is 4e-10, which float loses next to
    // 1, so the result is 1 in single precision.
    const float inside = std::sqrt(1.0f - 2e-5f * 2e-5f);
    // From one unit above the plane the distance is 1 / -z of the direction, as in 1 / 2e-5 =
    // 50000. A z of exactly -1e-5 still counts, so 100000 is the longest distance accepted from
    // this height.
    const PlaneCase cases[] = {
        {"straight at it", {0, 0, -1}, true, 1},
        {"oblique", {0.6f, 0, -0.8f}, true, 1.25f},
        {"just below the threshold", {inside, 0, -2e-5f}, true, 50000},
        {"exactly at the threshold", {1, 0, at}, true, 100000},
        {"just above the threshold", {1, 0, -0.5e-5f}, false, 0},
        {"parallel", {1, 0, 0}, false, 0},
        {"back side", {0, 0, 1}, false, 0},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -42;
        bool meets = makeRay({0, 0, 1}, c.direction).intersectPlane({3, 4, 0}, {0, 0, 1}, t);
        EXPECT_EQ(meets, c.meets);
        if (c.meets)
            EXPECT_FLOAT_EQ(t, c.t);
        else
            EXPECT_EQ(t, -42.0f);
    }
}

TEST(IntersectPlane, PlaneBehindTheOriginGivesNegativeDistance) {
    float t = 0;
    // The distance is (0 + 2) / -1 = -2: intersectPlane does not reject a plane behind the ray, so
    // its callers have to check the sign.
    EXPECT_TRUE(makeRay({0, 0, -2}, {0, 0, -1}).intersectPlane({0, 0, 0}, {0, 0, 1}, t));
    EXPECT_EQ(t, -2.0f);
}

}  // namespace

}  // namespace levelray
