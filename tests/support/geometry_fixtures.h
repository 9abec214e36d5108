/*
 * Helpers for geometry tests: Vec3 comparisons whose failures show coordinates, and small
 * ready-made polygons and rays to run them on.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "geometry/polygon.h"
#include "geometry/scene.h"

namespace levelray {

// GoogleTest finds this by argument-dependent lookup, so it must stay in Vec3's namespace.
inline void PrintTo(const Vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }

// Component-wise closeness, for results that go through a square root.
inline ::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-6f) {
    // The bound is inclusive, and a NaN component fails because its comparison is false.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within " << tolerance << " of ("
           << expected.x << ", " << expected.y << ", " << expected.z << ")";
    return result;
}

// The unit square in the z = 0 plane, wound clockwise seen from +z.
inline std::vector<Vec3> unitSquareCorners() { return {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}; }

inline Polygon unitSquare(float z = 0.0f, int textureIndex = -1) {
    std::vector<Vec3> corners = unitSquareCorners();
    for (Vec3& c : corners) c.z = z;
    Material material;
    material.textureIndex = textureIndex;
    // The normal is passed explicitly: the first two edges give (0,1,0) x (1,0,0) = (0,0,-1), the
    // opposite side.
    return preparePolygon(corners, {0, 0, 1}, material);
}

// The direction is stored as given, not normalised; other fields keep Ray's defaults.
inline Ray makeRay(const Vec3& origin, const Vec3& direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}

}  // namespace levelray
