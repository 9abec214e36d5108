#include "light/suns.h"

#include <algorithm>
#include <cmath>

#include "light/dirt.h"
#include "light/sampling.h"

namespace levelray {

namespace {

// A face turned from a sun gets none of it, as the compiler lights it; one
// that only grazes it still does.
bool turnedAway(const SunSource& sun, const Vec3& normal) { return dot(sun.towardSun, normal) < -0.01f; }

// Whether a ray from `point` towards `towardSun` reaches a sky face first.
// A ray into the back of the point's own face starts just behind it, so that
// the face itself, met at a distance of about 0, never decides.
bool seesSky(const Scene& scene, const Vec3& point, const Vec3& normal, const Vec3& towardSun) {
    Ray ray;
    ray.origin = dot(towardSun, normal) > 0.0f ? point : point - normal * 0.01f;
    ray.direction = towardSun;
    HitInfo hit;
    const int index = scene.nearestHit(ray, kSunDistance, &hit);
    return index >= 0 && scene.polygons[size_t(index)].material.sky;
}

}  // namespace

float sunSeen(const SunSource& sun, const Scene& casterScene, const Vec3& point, const Vec3& normal) {
    if (turnedAway(sun, normal)) return 0.0f;
    const float c = std::max(0.0f, dot(sun.towardSun, normal));
    if (sun.dome && !(c > 0.0f)) return 0.0f;
    if (!seesSky(casterScene, point, normal, sun.towardSun)) return 0.0f;
    const float a = sun.angleScale;
    return (1.0f - a) + a * c;
}

void addSuns(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
             int areaSamples, Dirt& dirt, PointRecord* record, Vec3& positive) {
    const LevelLights& level = *lighting.level;
    for (size_t sunIndex = 0; sunIndex < level.suns.size(); ++sunIndex) {
        const SunSource& sun = level.suns[sunIndex];
        const float c = std::max(0.0f, dot(sun.towardSun, normal));
        if ((sun.dome && !(c > 0.0f)) || turnedAway(sun, normal)) continue;
        const float a = sun.angleScale;
        float seen = 0.0f;
        if (sun.penumbra > 0.0f) {
            Vec3 t, b;
            tangents(sun.towardSun, t, b);
            const float cosMax = std::cos(std::min(90.0f, sun.penumbra) * (3.14159265f / 180.0f));
            for (int i = 0; i < areaSamples; ++i) {
                const Vec3 dir = capDirection(sun.towardSun, t, b, cosMax);
                const float cd = std::max(0.0f, dot(dir, normal));
                if (seesSky(casterScene, point, normal, dir)) seen += (1.0f - a) + a * cd;
            }
            seen /= float(areaSamples);
        } else {
            seen = sunSeen(sun, casterScene, point, normal);
            if (seen == 0.0f && record && maxChannel(sun.colour) * ((1.0f - a) + a * c) >= record->significant)
                record->dark(uint32_t(lighting.lights.size() + sunIndex), 0, FullLightEntry::dark);
        }
        if (seen == 0.0f) continue;
        if (sun.dirt) seen *= dirt.factor();
        positive = positive + sun.colour * seen;
        if (record && sun.penumbra <= 0.0f && record->recorded(maxChannel(sun.colour) * seen))
            record->added(uint32_t(lighting.lights.size() + sunIndex), seen);
    }
}

}  // namespace levelray
