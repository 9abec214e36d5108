#include "light/dirt.h"

#include <algorithm>
#include <cmath>

#include "light/sampling.h"

namespace levelray {

namespace {

constexpr float kDirtLift = 0.05f;

}  // namespace

float Dirt::compute() const {
    const float depth = level_.dirtDepth;
    if (rays_ <= 0 || !(depth > 0.0f)) return 1.0f;
    Vec3 t, b;
    tangents(normal_, t, b);
    const float spread = std::min(90.0f, std::max(0.0f, level_.dirtAngle)) * (3.14159265f / 180.0f);
    // The compiler's ordered rays: rings at the middle of three equal steps
    // of the spread, each of evenly turned azimuths, so that neighbouring
    // points see their corners by the same rays and the occlusion is smooth.
    const int rings = rays_ >= 3 ? 3 : 1;
    const int azimuths = rays_ / rings;
    float sum = 0.0f;
    Ray ray;
    // Just off the face: a face lying on it, back to back, is met at a
    // distance of 0 and would darken it completely.
    ray.origin = point_ + normal_ * kDirtLift;
    for (int i = 0; i < azimuths; ++i) {
        const float azimuth = float(i) * kTurn / float(azimuths);
        for (int j = 0; j < rings; ++j) {
            const float elevation = spread * (float(j) + 0.5f) / float(rings);
            const float s = std::sin(elevation);
            ray.direction = t * (s * std::cos(azimuth)) + b * (s * std::sin(azimuth)) + normal_ * std::cos(elevation);
            HitInfo hit;
            const int index = scene_.nearestHit(ray, depth, &hit);
            sum += index >= 0 ? std::min(hit.distance + kDirtLift, depth) : depth;
        }
    }
    const float o = 1.0f - sum / float(azimuths * rings) / depth;
    const float shade = std::min(1.0f, level_.dirtScale * std::min(1.0f, std::pow(std::max(0.0f, o), level_.dirtGain)));
    return 1.0f - shade;
}

}  // namespace levelray
