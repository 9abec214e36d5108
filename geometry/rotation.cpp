/*
 * Builds rotation matrices from an axis and an angle, chains them and applies them to column
 * vectors.
 */
#include "geometry/rotation.h"

#include <cmath>

namespace levelray {

// Applied to a vector, the product turns it by b first, then by a.
Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = (a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j];
    return r;
}

Vec3 operator*(const Mat3& a, const Vec3& v) {
    return Vec3((a.m[0][0] * v.x + a.m[0][1] * v.y) + a.m[0][2] * v.z,
                (a.m[1][0] * v.x + a.m[1][1] * v.y) + a.m[1][2] * v.z,
                (a.m[2][0] * v.x + a.m[2][1] * v.y) + a.m[2][2] * v.z);
}

Mat3 rotationAboutAxis(const Vec3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // A quarter turn about (0, 0, 1) has c near 0, s and t near 1, so (1, 0, 0) lands near (0, 1,
    // 0).
    Mat3 r;
    r.m[0][0] = c + x * x * t;
    r.m[0][1] = x * y * t - z * s;
    r.m[0][2] = x * z * t + y * s;
    r.m[1][0] = x * y * t + z * s;
    r.m[1][1] = c + y * y * t;
    r.m[1][2] = y * z * t - x * s;
    r.m[2][0] = x * z * t - y * s;
    r.m[2][1] = y * z * t + x * s;
    r.m[2][2] = c + z * z * t;
    return r;
}

}  // namespace levelray
