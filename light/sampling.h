// The draws, directions and small sums that the full light's rays share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "geometry/samplers.h"
#include "geometry/vec3.h"

namespace levelray {

// Farther than any level reaches: a ray towards the sky or across the level.
constexpr float kSunDistance = 1.0e6f;
constexpr float kTurn = 6.2831853f;

// The next draw of this thread's sequence, from 0 to 1.
inline float draw() { return unitFromDraw(randomInt()); }

// Two unit vectors across `n`.
inline void tangents(const Vec3& n, Vec3& t, Vec3& b) {
    const Vec3 helper = std::fabs(n.x) < 0.6f ? Vec3(1, 0, 0) : (std::fabs(n.y) < 0.6f ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    t = normalized(cross(n, helper));
    b = cross(n, t);
}

// A direction whose angle's cosine with the unit `axis` is at least
// `cosMax`, uniform over that cap; `t` and `b` are tangents of the axis.
inline Vec3 capDirection(const Vec3& axis, const Vec3& t, const Vec3& b, float cosMax) {
    const float c = 1.0f - draw() * (1.0f - cosMax);
    const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    const float phi = draw() * kTurn;
    return axis * c + t * (s * std::cos(phi)) + b * (s * std::sin(phi));
}

// Every index of [0, n) once, neighbours far apart: pieces of work side by
// side each take items from all over a list kept in the order of its
// faces, where the costly ones crowd together, and so end together.
class SpreadOrder {
public:
    explicit SpreadOrder(size_t n) : n_(n), step_(std::max<size_t>(1, size_t(double(n) * 0.381966))) {
        while (n_ > 1 && std::gcd(step_, n_) != 1) ++step_;
    }
    size_t operator[](size_t i) const { return n_ > 1 ? size_t((unsigned long long)(i % n_) * step_ % n_) : i; }

private:
    size_t n_, step_;
};

inline float maxChannel(const Vec3& v) { return std::max(v.x, std::max(v.y, v.z)); }

}  // namespace levelray
