#pragma once

#include <cstdint>

#include "geometry/see_through.h"
#include "geometry/polygon.h"
#include "geometry/vec3.h"

namespace levelray {

// A polygon that no ray passes through: the default texel test.
struct Opaque {
    bool operator()(const Vec3&) const { return false; }
};

// The per-polygon test of every ray query, the linear routines and the
// hierarchy alike, so both give the same verdict and the same float
// distance: the ray meets the front of the polygon's plane (a not-a-number
// product passes on, so such a ray counts as meeting it) at a distance in
// [0, maxDistance] (a not-a-number distance is accepted too), at a point
// inside every edge half-space, tested from the last edge plane to the
// first. `passesThrough(point)` is asked last, only for a polygon whose
// texels may let rays through (a fence texture), so that a ray can go on
// through a see-through texel.
template <typename PassesThrough = Opaque>
inline bool hitPolygon(const Vec3& planePoint, const Vec3& planeNormal, const EdgePlane* edges, uint32_t edgeCount,
                       const Vec3& origin, const Vec3& direction, float maxDistance, float& distance,
                       PassesThrough passesThrough = PassesThrough()) {
    const float den = dot(planeNormal, direction);
    if (den > -0.00001f) return false;
    const float d = dot(planeNormal, planePoint - origin) / den;
    if (d < 0.0f || d > maxDistance) return false;
    const Vec3 p = origin + d * direction;
    for (uint32_t e = edgeCount; e-- > 0;) {
        if (dot(p - edges[e].point, edges[e].normal) < 0.0f) return false;
    }
    if (passesThrough(p)) return false;
    distance = d;
    return true;
}

// The texel test of a fence polygon: the point falls on a see-through texel.
struct SeeThroughTexels {
    const Polygon* polygon;
    bool operator()(const Vec3& point) const { return passesThrough(*polygon->seeThrough, polygon->material, point); }
};

inline bool hitPolygon(const Polygon& polygon, const Vec3& origin, const Vec3& direction, float maxDistance,
                       float& distance) {
    const uint32_t edgeCount = static_cast<uint32_t>(polygon.edgePlanes.size());
    if (polygon.seeThrough)
        return hitPolygon(polygon.point, polygon.normal, polygon.edgePlanes.data(), edgeCount, origin, direction,
                          maxDistance, distance, SeeThroughTexels{&polygon});
    return hitPolygon(polygon.point, polygon.normal, polygon.edgePlanes.data(), edgeCount, origin, direction,
                      maxDistance, distance);
}

}  // namespace levelray
