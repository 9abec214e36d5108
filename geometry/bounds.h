#pragma once

#include <limits>

#include "geometry/vec3.h"

namespace levelray {

// Axis-aligned box. The default box is empty (lower corner +inf, upper
// corner -inf): uniting it with another box gives that box.
struct Bounds3 {
    Vec3 lower{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
               std::numeric_limits<float>::infinity()};
    Vec3 upper{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
               -std::numeric_limits<float>::infinity()};

    Bounds3() = default;
    Bounds3(const Vec3& lower_, const Vec3& upper_) : lower(lower_), upper(upper_) {}

    static float component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
    float low(int axis) const { return component(lower, axis); }
    float high(int axis) const { return component(upper, axis); }
    float extent(int axis) const { return high(axis) - low(axis); }

    bool empty() const { return !(lower.x <= upper.x && lower.y <= upper.y && lower.z <= upper.z); }

    // Twice the sum of the face areas of one corner, as the surface-area
    // heuristic compares them; any ratio of two is exact.
    float surfaceArea() const {
        const float dx = upper.x - lower.x, dy = upper.y - lower.y, dz = upper.z - lower.z;
        return 2.0f * (dx * dy + dy * dz + dz * dx);
    }

    // Where p lies along `axis`: 0 at the lower face, 1 at the upper one.
    float offset(const Vec3& p, int axis) const { return (component(p, axis) - low(axis)) / extent(axis); }

    bool contains(const Bounds3& b) const {
        return lower.x <= b.lower.x && lower.y <= b.lower.y && lower.z <= b.lower.z && upper.x >= b.upper.x &&
               upper.y >= b.upper.y && upper.z >= b.upper.z;
    }
};

inline float lesser(float a, float b) { return b < a ? b : a; }
inline float greater(float a, float b) { return b > a ? b : a; }

inline Bounds3 unite(const Bounds3& a, const Bounds3& b) {
    return {Vec3(lesser(a.lower.x, b.lower.x), lesser(a.lower.y, b.lower.y), lesser(a.lower.z, b.lower.z)),
            Vec3(greater(a.upper.x, b.upper.x), greater(a.upper.y, b.upper.y), greater(a.upper.z, b.upper.z))};
}

inline Bounds3 unite(const Bounds3& a, const Vec3& p) { return unite(a, Bounds3(p, p)); }

}  // namespace levelray
