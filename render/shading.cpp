#include <cmath>
#include <cstdint>

#include "geometry/samplers.h"
#include "render/shading.h"

namespace levelray {

namespace {

// Adds one light's samples to the running sum: its centre, then `count` ring
// samples drawn one by one. This is the order a sample list with the centre
// appended would be visited in (last element first), without building it.
// The sum runs on across lights, so each sample is added to it directly.
void addLight(float& sum, const Light& light, const Scene& scene, const Vec3& point, const Vec3& normal,
              const Vec3& towardLight, int count) {
    // Computed in 64 bits so that a huge ray count cannot overflow.
    const float k = static_cast<float>(static_cast<int64_t>(count) + 1);
    const float share = 1.0f / k;
    auto addSample = [&](const Vec3& sample) {
        const Vec3 v = sample - point;
        const float w = length(v);
        Ray ray;
        ray.origin = point;
        ray.direction = Vec3(v.x / w, v.y / w, v.z / w);
        if (!scene.occluded(ray, w)) {
            sum = sum + ((max(0.0f, dot(ray.direction, normal)) * 0.5f + 0.5f) *
                         ((light.intensity - w * light.falloff) / 255.0f)) *
                            share;
        }
    };
    addSample(light.position);
    if (count > 0) {
        const RingSampler ring(light.position, towardLight, light.size);
        for (int i = 0; i < count; ++i) addSample(ring.next());
    }
}

}  // namespace

namespace {

// Visits the lights of `list` from the last to the first, those out of range
// skipped at a glance when `reach` covers the list.
template <typename L, typename Visit>
void forEachLight(const std::vector<L>& list, const LightReach& reach, const Vec3& point, Visit&& visit) {
    if (reach.size() == list.size()) {
        reach.forEachNear(point, [&](size_t i) { visit(list[i]); });
    } else {
        for (size_t i = list.size(); i-- > 0;) visit(list[i]);
    }
}

}  // namespace

float pointLightSum(const LightSet& lights, const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                    bool facing) {
    const int count = shadowRays > 0 ? shadowRays : 0;
    float sum = 0.0f;
    forEachLight(lights.pointLights, lights.pointReach, point, [&](const Light& light) {
        // The range first: the direction is needed only for a light in range.
        const float dist = length(point - light.position);
        if (!(light.range > dist)) return;
        const Vec3 n = normalized(light.position - point);
        if (facing && !(dot(n, normal) > 0.0f)) return;
        addLight(sum, light, scene, point, normal, n, count);
    });
    return sum;
}

float spotLightSum(const LightSet& lights, const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                   bool facing) {
    const int count = shadowRays > 0 ? shadowRays : 0;
    float sum = 0.0f;
    forEachLight(lights.spotLights, lights.spotReach, point, [&](const SpotLight& light) {
        if (!light.illuminates(point)) return;
        const Vec3 n = normalized(light.position - point);
        if (facing && !(dot(n, normal) > 0.0f)) return;
        addLight(sum, light, scene, point, normal, n, count);
    });
    return sum;
}

float illumination(const LightSet& lights, const Vec3& point, const Vec3& normal, const Scene& scene, int shadowRays,
                   int occlusionRays, int occlusionLength, bool facing) {
    float e = lights.ambient;
    e = e + pointLightSum(lights, scene, point, normal, shadowRays, facing);
    float total = spotLightSum(lights, scene, point, normal, shadowRays, facing) + e;
    total = min(total, 2.0f);  // not-a-number becomes 2
    total = max(total, 0.0f);

    if (total > 0.0f && occlusionRays > 0 && occlusionLength > 0) {
        const float reach = static_cast<float>(occlusionLength);
        // The rays are short and all leave this point: the faces near it are
        // gathered once (kept per thread, so nothing is allocated per point).
        thread_local NearFaces near;
        scene.gatherNear(point, reach, near);
        int blocked = 0;
        Ray ray;
        ray.origin = point;
        for (int i = 0; i < occlusionRays; ++i) {
            Vec3 d = nextHemisphereDirection();
            const float t = dot(normal, d);
            d = normalized(t * d);  // folds d onto the normal's side
            ray.direction = d;
            if (scene.occluded(ray, reach, near)) ++blocked;
        }
        total = total * (1.0f - static_cast<float>(blocked) / static_cast<float>(occlusionRays));
    }
    return total;
}

}  // namespace levelray
