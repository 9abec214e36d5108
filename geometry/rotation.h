#pragma once

#include "geometry/vec3.h"

namespace levelray {

// 3.1415 / 180 in single precision: degrees to radians, as the levels'
// cameras, views and models are turned.
constexpr float degreesToRadians = 0.017452778f;

// Row-major 3 x 3 matrix: m[row][column].
struct Mat3 {
    float m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

Mat3 operator*(const Mat3& a, const Mat3& b);
Vec3 operator*(const Mat3& a, const Vec3& v);
// Right-handed rotation by `angle` radians about a unit axis.
Mat3 rotationAboutAxis(const Vec3& axis, float angle);

}  // namespace levelray
