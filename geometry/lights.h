#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

struct Light {
    Vec3 position;
    float intensity = 0.0f;
    float falloff = 0.0f;
    float range = 0.0f;
    float size = 0.0f;
};

struct SpotLight : Light {
    Vec3 direction;
    float cutoff = 0.0f;

    bool illuminates(const Vec3& point) const;
};

// The positions and ranges of a list of lights side by side, for a quick
// rejection of the lights out of range of a point before the exact test.
struct LightReach {
    std::vector<float> x, y, z;
    // Squared distances at or beyond which the exact test (range > distance)
    // fails: the smallest float not below range * range.
    std::vector<float> limit;

    explicit LightReach(const std::vector<Light>& lights = {});
    template <typename L>
    explicit LightReach(const std::vector<L>& lights) : LightReach(asLights(lights)) {}

    size_t size() const { return limit.size(); }

    // Calls visit(i), from the last light to the first, for every light that
    // may be in range of p: the lights skipped are exactly ones whose exact
    // test fails, since the squared distance is computed as the exact test's
    // length is (point - position, x then y then z).
    template <typename Visit>
    void forEachNear(const Vec3& p, Visit&& visit) const;

private:
    template <typename L>
    static std::vector<Light> asLights(const std::vector<L>& lights) {
        return std::vector<Light>(lights.begin(), lights.end());
    }
};

struct LightSet {
    std::vector<Light> pointLights;
    std::vector<SpotLight> spotLights;
    float ambient = 0.0f;

    // Built by buildLightReach once the lists are final; the shading uses a
    // reach only while it has as many entries as its list.
    LightReach pointReach;
    LightReach spotReach;
};

void buildLightReach(LightSet& lights);

template <typename Visit>
void LightReach::forEachNear(const Vec3& p, Visit&& visit) const {
    constexpr size_t kBlock = 64;
    uint8_t near[kBlock];
    for (size_t end = size(); end > 0;) {
        const size_t begin = end > kBlock ? end - kBlock : 0;
        const size_t n = end - begin;
        const float* px = x.data() + begin;
        const float* py = y.data() + begin;
        const float* pz = z.data() + begin;
        const float* pl = limit.data() + begin;
        // Branch-free, so that it runs several lights a step.
        for (size_t j = 0; j < n; ++j) {
            const float dx = p.x - px[j];
            const float dy = p.y - py[j];
            const float dz = p.z - pz[j];
            near[j] = !(dx * dx + dy * dy + dz * dz >= pl[j]);
        }
        for (size_t j = n; j-- > 0;) {
            if (near[j]) visit(begin + j);
        }
        end = begin;
    }
}

}  // namespace levelray
