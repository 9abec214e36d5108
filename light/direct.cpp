#include "light/direct.h"

#include <algorithm>
#include <cmath>

#include "geometry/polygon_hit.h"
#include "light/dirt.h"
#include "light/sampling.h"
#include "light/suns.h"

namespace levelray {

namespace {

// The hash tag of a light left out by its cone rather than blocked.
constexpr uint64_t kConeTag = uint64_t(1) << 40;

float spotFactor(const PreparedLight& light, const Vec3& fromLight) {
    if (light.emitter) {
        const float c = dot(light.axis, fromLight);
        return c > 0.0f ? 0.5f + 0.5f * c : 0.0f;
    }
    if (!light.spot) return 1.0f;
    const float c = dot(light.axis, fromLight);
    if (!(c > light.outerCos)) return 0.0f;
    if (light.innerCos > 1.0f || !(light.innerCos > light.outerCos) || c >= light.innerCos) return 1.0f;
    return (c - light.outerCos) / (light.innerCos - light.outerCos);
}

// The value of a light at distance `dist` along `toSample` from a point with
// unit normal `normal`, before its shadow.
float unshadowedValue(const PreparedLight& light, const Vec3& toSample, float dist, const Vec3& normal) {
    const Vec3 dir = toSample * (1.0f / dist);
    const float c = dot(dir, normal);
    if (!(c > 0.0f)) return 0.0f;
    const float a = light.angleScale;
    return falloffValue(light, dist) * ((1.0f - a) + a * c) * spotFactor(light, -dir);
}

// Whether the shadow ray towards light `index` is blocked. The face that
// last blocked this thread's ray to the light is tried first: neighbouring
// points are mostly shadowed by the same face, and a face that blocks the ray
// gives the verdict the whole scene would.
bool blocked(const FullLighting& lighting, const Scene& scene, uint32_t index, const Ray& ray, float distance) {
    struct Blockers {
        uint64_t serial = 0;
        const Scene* scene = nullptr;
        std::vector<int32_t> face;
    };
    thread_local Blockers last;
    if (last.serial != lighting.serial || last.scene != &scene) {
        last.serial = lighting.serial;
        last.scene = &scene;
        last.face.assign(lighting.lights.size(), -1);
    }
    int32_t& face = last.face[index];
    float t;
    if (face >= 0 && size_t(face) < scene.polygons.size() &&
        hitPolygon(scene.polygons[size_t(face)], ray.origin, ray.direction, distance, t))
        return true;
    HitInfo hit;
    const int found = scene.nearestHit(ray, distance, &hit);
    if (found < 0) return false;
    face = found;
    return true;
}

// One light's share at a point, its shadow ray still to cast when `pending`.
struct LightShare {
    uint32_t index;
    bool pending;
    bool dirt;     // the occlusion factor still to apply: found only where the light is seen
    bool drawn;    // its value stands for the lights not traced exactly
    float value;   // unshadowed while pending
    float weight;  // |value| times the light's brightest channel
    Vec3 direction;
    float distance;
};

// The share of a light that is one point, `v` from the point and `d` away,
// kept pending when it is worth the cutoff; a spotlight that leaves the
// point outside its cone is recorded where its light there would show.
void gatherPointLight(const FullLighting& lighting, uint32_t index, const Vec3& v, float d, const Vec3& normal,
                      PointRecord* record, std::vector<LightShare>& shares, size_t& pendingCount) {
    const PreparedLight& light = lighting.lights[index];
    const float colourMax = maxChannel(light.colour);
    if (!(d > 0.0f)) return;
    // Outside a cone that would matter here: a cone's edge may be as
    // sharp as a shadow's.
    if (record && light.spot && spotFactor(light, v * (-1.0f / d)) == 0.0f) {
        const float c = dot(v, normal) / d;
        const float a = light.angleScale;
        if (c > 0.0f && std::fabs(falloffValue(light, d) * ((1.0f - a) + a * c)) * colourMax >= record->significant)
            record->dark(index, kConeTag, FullLightEntry::dark);
        return;
    }
    float value = unshadowedValue(light, v, d, normal);
    const float weight = std::fabs(value) * colourMax;
    if (!(weight >= lighting.cutoff)) return;
    shares.push_back(LightShare{index, true, light.dirt, false, value, weight, v * (1.0f / d), d});
    ++pendingCount;
}

// The value of an area light `v` from the point: its copies sampled, each
// with its own shadow ray, before the occlusion factor.
float areaLightValue(const PreparedLight& light, const Scene& casterScene, const Vec3& point, const Vec3& v,
                     const Vec3& normal, int areaSamples) {
    Ray ray;
    ray.origin = point;
    float value = 0.0f;
    const float r = light.deviance;
    for (int i = 0; i < areaSamples; ++i) {
        const Vec3 jitter((draw() * 2.0f - 1.0f) * r, (draw() * 2.0f - 1.0f) * r, (draw() * 2.0f - 1.0f) * r);
        const Vec3 to = v + jitter;
        const float dist = length(to);
        if (!(dist > 0.0f)) continue;
        const float s = unshadowedValue(light, to, dist, normal);
        if (s == 0.0f) continue;
        ray.direction = to * (1.0f / dist);
        if (!casterScene.occluded(ray, dist)) value += s;
    }
    return value / float(areaSamples) * light.copies;
}

// Gathers the lights near a point that reach it and may be seen from its
// leaf: a local minimum light raises `localMin` where its ray is clear, an
// area light's copies are traced here, and the rest go into `shares` with
// their shadow rays still to cast. Returns how many are pending.
size_t gatherLights(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                    int areaSamples, Dirt& dirt, PointRecord* record, std::vector<LightShare>& shares,
                    Vec3& localMin) {
    // The leaf just in front of the surface, for the lights that cannot be seen from it.
    const LeafVisibility* vis = lighting.level->visibility.get();
    const int32_t pointLeaf = vis ? vis->leafOf(point + normal) : -1;
    size_t pendingCount = 0;
    lighting.grid.forEachNear(point, [&](uint32_t index) {
        const PreparedLight& light = lighting.lights[index];
        const Vec3 v = light.origin - point;
        const float d = length(v);
        if (!(d < light.reach)) return;
        if (vis && !maySee(*vis, pointLeaf, light.leaf)) return;
        if (light.falloff == Falloff::localMinlight) {
            Ray ray;
            ray.origin = point;
            ray.direction = v * (1.0f / d);
            const Vec3 c = light.colour * light.light;
            if (d > 0.0f && casterScene.occluded(ray, d)) {
                if (record && maxChannel(c) >= record->significant) record->dark(index, 0, FullLightEntry::darkMinimum);
                return;
            }
            localMin = Vec3(std::max(localMin.x, c.x), std::max(localMin.y, c.y), std::max(localMin.z, c.z));
            return;
        }
        if (light.deviance <= 0.0f) {
            gatherPointLight(lighting, index, v, d, normal, record, shares, pendingCount);
            return;
        }
        float value = areaLightValue(light, casterScene, point, v, normal, areaSamples);
        if (light.dirt) value *= dirt.factor();
        shares.push_back(LightShare{index, false, false, false, value, 0.0f, Vec3(), 0.0f});
    });
    return pendingCount;
}

// Whether the shadow ray of a pending share is blocked.
bool shareBlocked(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const LightShare& s) {
    Ray ray;
    ray.origin = point;
    ray.direction = s.direction;
    return blocked(lighting, casterScene, s.index, ray, s.distance);
}

// An exact light's shadow ray, its verdict kept in the record.
void shadowExactly(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, PointRecord* record,
                   LightShare& s) {
    s.pending = false;
    if (!shareBlocked(lighting, casterScene, point, s)) return;
    if (record && s.weight >= record->significant) record->dark(s.index, 0, FullLightEntry::dark);
    s.value = 0.0f;
}

// The shares still pending, drawn in proportion to their weight along one
// stratified walk of `drawnLights` steps, each drawn light standing for
// total / drawn of the weight; those not drawn are left at 0.
void drawPendingShares(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, size_t drawnLights,
                       std::vector<LightShare>& shares) {
    double total = 0.0;
    for (const LightShare& s : shares)
        if (s.pending) total += double(s.weight);
    const double step = total / double(drawnLights);
    double next = (double(randomInt()) + 0.5) / 32768.0 * step;
    double below = 0.0;
    for (LightShare& s : shares) {
        if (!s.pending) continue;
        s.pending = false;
        s.drawn = true;
        below += double(s.weight);
        int picks = 0;
        while (next < below && picks < int(drawnLights)) {
            ++picks;
            next += step;
        }
        if (picks == 0 || shareBlocked(lighting, casterScene, point, s))
            s.value = 0.0f;
        else
            s.value = float(double(s.value) * (double(picks) * step / double(s.weight)));
    }
}

// Casts the pending shares' shadow rays within the budget: every one when
// they are few, else the strongest exactly and the rest drawn. A blocked
// share is left at 0.
void spendShadowBudget(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, ShadowBudget budget,
                       size_t pendingCount, PointRecord* record, std::vector<LightShare>& shares) {
    const size_t exactLights = budget.exact, drawnLights = budget.drawn;
    if (pendingCount <= exactLights + drawnLights) {
        for (LightShare& s : shares)
            if (s.pending) shadowExactly(lighting, casterScene, point, record, s);
        return;
    }
    // The strongest exactly (ties to the earlier light, so that the choice
    // never depends on anything but the point).
    thread_local std::vector<uint32_t> order;
    order.clear();
    for (uint32_t i = 0; i < shares.size(); ++i)
        if (shares[i].pending) order.push_back(i);
    std::nth_element(order.begin(), order.begin() + std::ptrdiff_t(exactLights - 1), order.end(),
                     [&](uint32_t a, uint32_t b) {
                         return shares[a].weight != shares[b].weight ? shares[a].weight > shares[b].weight : a < b;
                     });
    for (size_t k = 0; k < exactLights; ++k) shadowExactly(lighting, casterScene, point, record, shares[order[k]]);
    drawPendingShares(lighting, casterScene, point, drawnLights, shares);
}

// Adds the shares that are left to the positive light, or the negative for
// a darkening light, their occlusion factor applied where they take it.
void sumShares(const FullLighting& lighting, const std::vector<LightShare>& shares, Dirt& dirt, PointRecord* record,
               Vec3& positive, Vec3& negative) {
    for (const LightShare& s : shares) {
        const PreparedLight& light = lighting.lights[s.index];
        if (s.value == 0.0f) continue;
        const Vec3 c = light.colour * (s.dirt ? s.value * dirt.factor() : s.value);
        if (record && s.weight > 0.0f && (s.drawn || record->recorded(s.weight)))
            record->added(s.index, s.dirt ? s.value * dirt.factor() : s.value);
        if (light.light >= 0.0f)
            positive = positive + c;
        else
            negative = negative + c;
    }
}

}  // namespace

FullDirectLight directLight(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, Dirt& dirt, ShadowBudget budget,
                            PointRecord* record) {
    Vec3 positive, negative, localMin;
    const int areaSamples = std::max(1, rays.shadows);
    thread_local std::vector<LightShare> shares;
    shares.clear();
    const size_t pendingCount =
        gatherLights(lighting, casterScene, point, normal, areaSamples, dirt, record, shares, localMin);
    spendShadowBudget(lighting, casterScene, point, budget, pendingCount, record, shares);
    sumShares(lighting, shares, dirt, record, positive, negative);
    addSuns(lighting, casterScene, point, normal, areaSamples, dirt, record, positive);
    return FullDirectLight{positive, negative, localMin};
}

bool addFullLightShares(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                        const std::vector<uint32_t>& sources, float dirtFactor, FullDirectLight& direct) {
    const LevelLights& level = *lighting.level;
    const LeafVisibility* vis = level.visibility.get();
    const int32_t pointLeaf = vis && !sources.empty() ? vis->leafOf(point + normal) : -1;
    for (uint32_t source : sources) {
        if (source >= lighting.lights.size()) {
            const size_t sunIndex = source - lighting.lights.size();
            if (sunIndex >= level.suns.size()) return false;
            const SunSource& sun = level.suns[sunIndex];
            if (sun.penumbra > 0.0f) return false;
            const float seen = sunSeen(sun, casterScene, point, normal) * (sun.dirt ? dirtFactor : 1.0f);
            direct.positive = direct.positive + sun.colour * seen;
            continue;
        }
        const PreparedLight& light = lighting.lights[source];
        if (light.falloff == Falloff::localMinlight || light.deviance > 0.0f) return false;
        const Vec3 v = light.origin - point;
        const float d = length(v);
        if (!(d < light.reach) || !(d > 0.0f)) continue;
        if (vis && !maySee(*vis, pointLeaf, light.leaf)) continue;
        const float value = unshadowedValue(light, v, d, normal);
        if (!(std::fabs(value) * maxChannel(light.colour) >= lighting.cutoff)) continue;
        Ray ray;
        ray.origin = point;
        ray.direction = v * (1.0f / d);
        if (blocked(lighting, casterScene, source, ray, d)) continue;
        const Vec3 c = light.colour * (light.dirt ? value * dirtFactor : value);
        if (light.light >= 0.0f)
            direct.positive = direct.positive + c;
        else
            direct.negative = direct.negative + c;
    }
    return true;
}

}  // namespace levelray
