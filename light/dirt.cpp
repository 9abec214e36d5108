#include "light/dirt.h"

#include <algorithm>
#include <cmath>

#include "light/sampling.h"

namespace levelray {

float Dirt::compute() const {
    const float depth = level_.dirtDepth;
    if (rays_ <= 0 || !(depth > 0.0f)) return 1.0f;
    Vec3 t, b;
    tangents(normal_, t, b);
    const float cosMax = std::cos(std::min(90.0f, std::max(0.0f, level_.dirtAngle)) * (3.14159265f / 180.0f));
    float sum = 0.0f;
    Ray ray;
    ray.origin = point_;
    for (int i = 0; i < rays_; ++i) {
        ray.direction = capDirection(normal_, t, b, cosMax);
        HitInfo hit;
        const int index = scene_.nearestHit(ray, depth, &hit);
        sum += index >= 0 ? std::min(hit.distance, depth) : depth;
    }
    const float o = 1.0f - sum / float(rays_) / depth;
    const float shade = std::min(1.0f, level_.dirtScale * std::min(1.0f, std::pow(std::max(0.0f, o), level_.dirtGain)));
    return 1.0f - shade;
}

}  // namespace levelray
