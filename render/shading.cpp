#include <cmath>
#include <cstdint>

#include "level/texture.h"
#include "render/samplers.h"
#include "render/tracer.h"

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

bool SpotLight::illuminates(const Vec3& point) const {
    const float dist = length(point - position);
    if (!(range > dist)) return false;
    const Vec3 u = normalized(position - point);
    return cutoff >= dot(u, direction);
}

float LightSet::pointLightSum(const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                              bool facing) const {
    const int count = shadowRays > 0 ? shadowRays : 0;
    float sum = 0.0f;
    for (size_t i = pointLights.size(); i-- > 0;) {
        const Light& light = pointLights[i];
        const Vec3 n = normalized(light.position - point);
        const float dist = length(point - light.position);
        if (!(light.range > dist)) continue;
        if (facing && !(dot(n, normal) > 0.0f)) continue;
        addLight(sum, light, scene, point, normal, n, count);
    }
    return sum;
}

float LightSet::spotLightSum(const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                             bool facing) const {
    const int count = shadowRays > 0 ? shadowRays : 0;
    float sum = 0.0f;
    for (size_t i = spotLights.size(); i-- > 0;) {
        const SpotLight& light = spotLights[i];
        const Vec3 n = normalized(light.position - point);
        if (!light.illuminates(point)) continue;
        if (facing && !(dot(n, normal) > 0.0f)) continue;
        addLight(sum, light, scene, point, normal, n, count);
    }
    return sum;
}

float LightSet::illumination(const Vec3& point, const Vec3& normal, const Scene& scene, int shadowRays,
                             int occlusionRays, int occlusionLength, bool facing) const {
    float e = ambient;
    e = e + pointLightSum(scene, point, normal, shadowRays, facing);
    float total = spotLightSum(scene, point, normal, shadowRays, facing) + e;
    total = min(total, 2.0f);  // not-a-number becomes 2
    total = max(total, 0.0f);

    if (total > 0.0f && occlusionRays > 0 && occlusionLength > 0) {
        const float reach = static_cast<float>(occlusionLength);
        int blocked = 0;
        Ray ray;
        ray.origin = point;
        for (int i = 0; i < occlusionRays; ++i) {
            Vec3 d = nextHemisphereDirection();
            const float t = dot(normal, d);
            d = normalized(t * d);  // folds d onto the normal's side
            ray.direction = d;
            if (scene.occluded(ray, reach)) ++blocked;
        }
        total = total * (1.0f - static_cast<float>(blocked) / static_cast<float>(occlusionRays));
    }
    return total;
}

Vec3 Tracer::traceRay(const Scene& visibleScene, const Scene& casterScene, const Camera& camera, float ndcX,
                      float ndcY) const {
    const Ray ray = camera.primaryRay(ndcX, ndcY);
    HitInfo hit;
    const int index = visibleScene.nearestHit(ray, camera.farDistance, &hit);

    Vec3 colour;
    float light = 1.0f;
    if (index >= 0) {
        const Polygon& polygon = visibleScene.polygons[static_cast<size_t>(index)];
        const Material& m = polygon.material;
        if (m.sky) {
            colour = visibleScene.sampleSky(m, ray, camera, settings.width, settings.height).color;
        } else {
            const SurfaceSample s = visibleScene.sampleSurface(m, hit.point);
            colour = s.color;
            if (!s.fullbright) {
                const bool facing = polygon.solid;
                // Liquids get neither the facing test nor ambient occlusion.
                const int aoRays = polygon.solid ? settings.occlusionRays : 0;
                light = casterScene.lights.illumination(hit.point, hit.normal, casterScene, settings.shadowRays,
                                                        aoRays, settings.occlusionStrength, facing);
            }
        }
    }
    colour = Vec3(colour.x * light, colour.y * light, colour.z * light);
    const float g = 1.0f / settings.gamma;
    return Vec3(std::pow(colour.x, g), std::pow(colour.y, g), std::pow(colour.z, g));
}
