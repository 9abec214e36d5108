/*
 * Checks that preparePolygon turns a list of corners into a polygon with one plane standing on
 * each edge, whose normal is edge x polygon normal, scaled to unit length. The corners must run
 * clockwise seen from the front for those planes to face inwards, as the ray tests expect; the
 * function does not correct the winding. The makeRay cases show the effect on an actual ray.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/polygon.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

namespace {

// Signed distance of p from the plane, as the normals are unit length; for clockwise corners,
// negative means outside that edge. The square's centre gives 0.5 for its first plane.
float edgeValue(const EdgePlane& plane, const Vec3& p) { return dot(p - plane.point, plane.normal); }

TEST(PreparePolygon, UnitSquareEdgesAndInwardEdgePlanes) {
    Material material;
    material.textureIndex = 3;
    material.sAxis = {1, 0, 0};
    material.tAxis = {0, 1, 0};
    material.sOffset = 4;
    material.tOffset = 5;
    material.tint = {0.1f, 0.2f, 0.3f};
    material.sky = true;
    const std::vector<Vec3> corners = unitSquareCorners();
    Polygon p = preparePolygon(corners, {0, 0, 1}, material);

    EXPECT_EQ(p.vertices, corners);
    EXPECT_EQ(p.point, Vec3(0, 0, 0));
    EXPECT_EQ(p.normal, Vec3(0, 0, 1));
    EXPECT_FALSE(p.solid);
    EXPECT_EQ(p.material.textureIndex, 3);
    EXPECT_EQ(p.material.sAxis, material.sAxis);
    EXPECT_EQ(p.material.tAxis, material.tAxis);
    EXPECT_EQ(p.material.sOffset, 4.0f);
    EXPECT_EQ(p.material.tOffset, 5.0f);
    EXPECT_EQ(p.material.tint, material.tint);
    EXPECT_TRUE(p.material.sky);

    // Edges +y, +x, -y, -x; each plane normal is edge x normal.
    const std::vector<Vec3> planeNormals = {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}};
    ASSERT_EQ(p.edgePlanes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.edgePlanes[i].normal, planeNormals[i]);
        EXPECT_EQ(p.edgePlanes[i].point, corners[i]);
        EXPECT_GE(edgeValue(p.edgePlanes[i], {0.5f, 0.5f, 0}), 0.0f);
    }
}

TEST(PreparePolygon, AnticlockwiseSquareFacesItsEdgePlanesOutwards) {
    std::vector<Vec3> corners = unitSquareCorners();
    std::vector<Vec3> reversed(corners.rbegin(), corners.rend());
    Polygon p = preparePolygon(reversed, {0, 0, 1}, Material());
    ASSERT_EQ(p.edgePlanes.size(), 4u);
    // Corners (1,0), (1,1), (0,1), (0,0): edges +y, -x, -y, +x; normals = edge x (0,0,1).
    const std::vector<Vec3> planeNormals = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p.edgePlanes[i].normal, planeNormals[i]) << i;

    // The corners keep the order they were given in, so the centre gives 0.5 - 1 = -0.5 for the
    // first plane and already fails there.
    for (const Vec3& inside : {Vec3(0.5f, 0.5f, 0), Vec3(0.1f, 0.9f, 0), Vec3(0.99f, 0.01f, 0)}) {
        bool passesAll = true;
        for (const EdgePlane& plane : p.edgePlanes) passesAll = passesAll && edgeValue(plane, inside) >= 0.0f;
        EXPECT_FALSE(passesAll) << inside.x << ", " << inside.y;
    }
}

TEST(PreparePolygon, TriangleKeepsFirstCornerAsPlanePointAndNormalAsGiven) {
    // The normal is stored unchanged, even when it is not unit length.
    Polygon p = preparePolygon({{5, 5, 0}, {0, 0, 0}, {5, 0, 0}}, {0, 0, 2}, Material());
    EXPECT_EQ(p.point, Vec3(5, 5, 0));
    EXPECT_EQ(p.normal, Vec3(0, 0, 2));
    ASSERT_EQ(p.edgePlanes.size(), 3u);
    // Edges along (-1, -1, 0), +x and +y: unit planes standing on them, normal length aside.
    EXPECT_TRUE(near(p.edgePlanes[0].normal, normalized(Vec3(-1, 1, 0))));
    // +x crossed with (0, 0, 2) is (0, -2, 0), brought back to length 1.
    EXPECT_EQ(p.edgePlanes[1].normal, Vec3(0, -1, 0));
    EXPECT_EQ(p.edgePlanes[2].normal, Vec3(1, 0, 0));
    EXPECT_EQ(p.edgePlanes[2].point, Vec3(5, 0, 0));
}

TEST(PreparePolygon, RepeatedCornerGivesNonFiniteEdgeThatNeverRejects) {
    // Corners 1 and 2 coincide, so edge 1 has no length and normalizing it divides 0 by 0. A
    // not-a-number value makes the comparison < 0 false, so a test of that form cannot reject a
    // point on this edge.
    Polygon p = preparePolygon({{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, 1}, Material());
    ASSERT_EQ(p.edgePlanes.size(), 5u);
    EXPECT_FALSE(isFinite(p.edgePlanes[1].normal));
    EXPECT_FALSE(edgeValue(p.edgePlanes[1], {0.5f, 0.5f, 0}) < 0.0f);
    EXPECT_FALSE(edgeValue(p.edgePlanes[1], {0.5f, 7.0f, 0}) < 0.0f);

    // The other four edges still bound the square.
    std::vector<Polygon> list = {p};
    EXPECT_EQ(makeRay({0.5f, 0.5f, 5}, {0, 0, -1}).intersectPolygons(100, list, nullptr), 0);
    // Edge 2, from (0, 1) to (1, 1), rejects this ray: its value is 1 - 1.5 = -0.5.
    EXPECT_EQ(makeRay({0.5f, 1.5f, 5}, {0, 0, -1}).intersectPolygons(100, list, nullptr), -1);
}

TEST(PreparePolygon, EmptyCornerListGivesEmptyPolygon) {
    // Without corners there is no first one to serve as the plane point, so p.point is not checked
    // here.
    Polygon p = preparePolygon({}, {0, 0, 1}, Material());
    EXPECT_TRUE(p.vertices.empty());
    EXPECT_TRUE(p.edgePlanes.empty());
    EXPECT_EQ(p.normal, Vec3(0, 0, 1));
}

}  // namespace

}  // namespace levelray
