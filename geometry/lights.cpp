#include "geometry/lights.h"

#include <cmath>

namespace levelray {

bool SpotLight::illuminates(const Vec3& point) const {
    const float dist = length(point - position);
    if (!(range > dist)) return false;
    const Vec3 u = normalized(position - point);
    return cutoff >= dot(u, direction);
}

LightReach::LightReach(const std::vector<Light>& lights) {
    x.reserve(lights.size());
    y.reserve(lights.size());
    z.reserve(lights.size());
    limit.reserve(lights.size());
    for (const Light& light : lights) {
        x.push_back(light.position.x);
        y.push_back(light.position.y);
        z.push_back(light.position.z);
        // The square of a float is exact in double; rounded up to a float it
        // stays a bound: d2 >= limit means sqrt(d2) >= range, and a rounded
        // square root cannot fall below the float range either. A range that
        // is not a number gives a limit that rejects nothing.
        const double square = static_cast<double>(light.range) * static_cast<double>(light.range);
        float bound = static_cast<float>(square);
        if (static_cast<double>(bound) < square) bound = std::nextafter(bound, INFINITY);
        limit.push_back(bound);
    }
}

void buildLightReach(LightSet& lights) {
    lights.pointReach = LightReach(lights.pointLights);
    lights.spotReach = LightReach(lights.spotLights);
}

}  // namespace levelray
