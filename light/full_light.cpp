#include "light/full_light.h"

#include <algorithm>
#include <cmath>

#include "util/hash.h"
#include "util/threads.h"
#include "geometry/baked_light.h"
#include "geometry/polygon_hit.h"
#include "geometry/samplers.h"

namespace levelray {

namespace {

constexpr float kSunDistance = 1.0e6f;
constexpr float kTurn = 6.2831853f;

float draw() { return unitFromDraw(randomInt()); }

// Two unit vectors across `n`.
void tangents(const Vec3& n, Vec3& t, Vec3& b) {
    const Vec3 helper = std::fabs(n.x) < 0.6f ? Vec3(1, 0, 0) : (std::fabs(n.y) < 0.6f ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    t = normalized(cross(n, helper));
    b = cross(n, t);
}

// A direction within `maxAngle` radians of the unit `axis`, uniform over the cap.
Vec3 capDirection(const Vec3& axis, const Vec3& t, const Vec3& b, float cosMax) {
    const float c = 1.0f - draw() * (1.0f - cosMax);
    const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    const float phi = draw() * kTurn;
    return axis * c + t * (s * std::cos(phi)) + b * (s * std::sin(phi));
}

float spotFactor(const PreparedLight& light, const Vec3& fromLight) {
    if (!light.spot) return 1.0f;
    const float c = dot(light.axis, fromLight);
    if (!(c > light.outerCos)) return 0.0f;
    if (light.innerCos > 1.0f || !(light.innerCos > light.outerCos) || c >= light.innerCos) return 1.0f;
    return (c - light.outerCos) / (light.innerCos - light.outerCos);
}

float maxChannel(const Vec3& v) { return std::max(v.x, std::max(v.y, v.z)); }

// The occlusion factor of the point, computed on first need.
class Dirt {
public:
    Dirt(const LevelLights& level, const Scene& scene, const Vec3& point, const Vec3& normal, int rays)
        : level_(level), scene_(scene), point_(point), normal_(normal), rays_(rays) {}
    // A factor known already, blended from the points around.
    Dirt(const LevelLights& level, const Scene& scene, float known)
        : level_(level), scene_(scene), rays_(0), done_(true), value_(known) {}

    float factor() {
        if (!done_) {
            done_ = true;
            value_ = compute();
        }
        return value_;
    }

private:
    float compute() const {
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

    const LevelLights& level_;
    const Scene& scene_;
    Vec3 point_, normal_;
    int rays_;
    bool done_ = false;
    float value_ = 1.0f;
};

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

// What a sun without a penumbra gives a point: (1 - a) + a cos where its
// ray reaches the sky, else 0 (a dome's suns light only faces turned to them).
float sunSeen(const SunSource& sun, const Scene& casterScene, const Vec3& point, const Vec3& normal) {
    const float c = std::max(0.0f, dot(sun.towardSun, normal));
    if (sun.dome && !(c > 0.0f)) return 0.0f;
    if (!seesSky(casterScene, point, normal, sun.towardSun)) return 0.0f;
    const float a = sun.angleScale;
    return (1.0f - a) + a * c;
}

// Shadow rays per point for the lights without a cone of their own: the
// strongest few exactly, and of the rest, when there are more than a few,
// a handful drawn by their unshadowed value.
struct ShadowBudget {
    size_t exact;
    size_t drawn;
};
constexpr ShadowBudget kPointBudget{8, 4};
// The points the shading blends between stand for many pixels: more of
// their lights are exact.
constexpr ShadowBudget kBlendedBudget{32, 8};
constexpr float kSignificantSteps = 4.0f;

// What a point's shadows are, for telling whether the points around it
// share them: the lights and suns worth `significant` or more that are
// blocked (or, for a spotlight, outside its cone), each folded into a hash
// that does not depend on the order; and, for a pixel that finds its
// neighbours' differ, which those are and what every light worth a
// quarter of that or more added, so that it can trace only those.
struct PointRecord {
    float significant = INFINITY;
    uint64_t hash = 0;
    std::vector<FullLightEntry>* entries = nullptr;
    bool complete = true;

    void dark(uint32_t source, uint64_t tag, FullLightEntry::Kind kind) {
        hash ^= util::mix64(source | tag);
        keep(FullLightEntry{source, uint32_t(kind), 0.0f});
    }
    void added(uint32_t source, float amount) { keep(FullLightEntry{source, FullLightEntry::added, amount}); }
    bool recorded(float weight) const { return weight >= 0.25f * significant; }

private:
    void keep(const FullLightEntry& e) {
        if (entries->size() < kMaxLightEntries)
            entries->push_back(e);
        else
            complete = false;
    }
};
constexpr uint64_t kConeTag = uint64_t(1) << 40;

// The value of a light at distance `dist` along `toSample` from a point with
// unit normal `normal`, before its shadow.
float unshadowedValue(const PreparedLight& light, const Vec3& toSample, float dist, const Vec3& normal) {
    const Vec3 dir = toSample * (1.0f / dist);
    const float c = dot(dir, normal);
    if (!(c > 0.0f)) return 0.0f;
    const float a = light.angleScale;
    return falloffValue(light, dist) * ((1.0f - a) + a * c) * spotFactor(light, -dir);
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

FullDirectLight directLight(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                        const FullLightRays& rays, Dirt& dirt, ShadowBudget budget, PointRecord* record) {
    const LevelLights& level = *lighting.level;
    const float cutoff = lighting.cutoff;
    Vec3 positive, negative, localMin;
    const int areaSamples = std::max(1, rays.shadows);

    // The leaf just in front of the surface, for the lights that cannot be seen from it.
    const LeafVisibility* vis = level.visibility.get();
    const int32_t pointLeaf = vis ? vis->leafOf(point + normal) : -1;

    thread_local std::vector<LightShare> shares;
    shares.clear();
    size_t pendingCount = 0;

    lighting.grid.forEachNear(point, [&](uint32_t index) {
        const PreparedLight& light = lighting.lights[index];
        const Vec3 v = light.origin - point;
        const float d = length(v);
        if (!(d < light.reach)) return;
        if (vis && !maySee(*vis, pointLeaf, light.leaf)) return;
        Ray ray;
        ray.origin = point;
        if (light.falloff == Falloff::localMinlight) {
            ray.direction = v * (1.0f / d);
            const Vec3 c = light.colour * light.light;
            if (d > 0.0f && casterScene.occluded(ray, d)) {
                if (record && maxChannel(c) >= record->significant) record->dark(index, 0, FullLightEntry::darkMinimum);
                return;
            }
            localMin = Vec3(std::max(localMin.x, c.x), std::max(localMin.y, c.y), std::max(localMin.z, c.z));
            return;
        }
        auto unshadowed = [&](const Vec3& toSample, float dist) { return unshadowedValue(light, toSample, dist, normal); };
        const float colourMax = maxChannel(light.colour);
        if (light.deviance <= 0.0f) {
            if (!(d > 0.0f)) return;
            // Outside a cone that would matter here: a cone's edge may be as
            // sharp as a shadow's.
            if (record && light.spot && spotFactor(light, v * (-1.0f / d)) == 0.0f) {
                const float c = dot(v, normal) / d;
                const float a = light.angleScale;
                if (c > 0.0f &&
                    std::fabs(falloffValue(light, d) * ((1.0f - a) + a * c)) * colourMax >= record->significant)
                    record->dark(index, kConeTag, FullLightEntry::dark);
                return;
            }
            float value = unshadowed(v, d);
            const float weight = std::fabs(value) * colourMax;
            if (!(weight >= cutoff)) return;
            shares.push_back(LightShare{index, true, light.dirt, false, value, weight, v * (1.0f / d), d});
            ++pendingCount;
            return;
        }
        // An area light: its copies sampled, each with its own shadow ray.
        float value = 0.0f;
        const float r = light.deviance;
        for (int i = 0; i < areaSamples; ++i) {
            const Vec3 jitter((draw() * 2.0f - 1.0f) * r, (draw() * 2.0f - 1.0f) * r, (draw() * 2.0f - 1.0f) * r);
            const Vec3 to = v + jitter;
            const float dist = length(to);
            if (!(dist > 0.0f)) continue;
            const float s = unshadowed(to, dist);
            if (s == 0.0f) continue;
            ray.direction = to * (1.0f / dist);
            if (!casterScene.occluded(ray, dist)) value += s;
        }
        value = value / float(areaSamples) * light.copies;
        if (light.dirt) value *= dirt.factor();
        shares.push_back(LightShare{index, false, false, false, value, 0.0f, Vec3(), 0.0f});
    });

    auto shadowed = [&](const LightShare& s) {
        Ray ray;
        ray.origin = point;
        ray.direction = s.direction;
        return blocked(lighting, casterScene, s.index, ray, s.distance);
    };
    // An exact light's shadow ray, its verdict kept in the record.
    auto shadowExactly = [&](LightShare& s) {
        s.pending = false;
        if (!shadowed(s)) return;
        if (record && s.weight >= record->significant) record->dark(s.index, 0, FullLightEntry::dark);
        s.value = 0.0f;
    };
    const size_t exactLights = budget.exact, drawnLights = budget.drawn;
    if (pendingCount <= exactLights + drawnLights) {
        for (LightShare& s : shares)
            if (s.pending) shadowExactly(s);
    } else {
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
        for (size_t k = 0; k < exactLights; ++k) shadowExactly(shares[order[k]]);
        // The rest drawn in proportion to their weight along one stratified
        // walk, each drawn light standing for total / drawn of the weight.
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
            if (picks == 0 || shadowed(s))
                s.value = 0.0f;
            else
                s.value = float(double(s.value) * (double(picks) * step / double(s.weight)));
        }
    }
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

    // A face turned from a sun still gets (1 - a) of it where its ray meets
    // the sky (through the back of its own brush), as the compiler's light
    // does; not from the suns of a dome, which would light every outdoor wall
    // from behind far more than the compiler does.
    for (size_t sunIndex = 0; sunIndex < level.suns.size(); ++sunIndex) {
        const SunSource& sun = level.suns[sunIndex];
        const float c = std::max(0.0f, dot(sun.towardSun, normal));
        if (sun.dome && !(c > 0.0f)) continue;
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

    return FullDirectLight{positive, negative, localMin};
}

// The occlusion factor the minimum light takes, traced only where it darkens one.
float minlightDirt(const FullLighting& lighting, Dirt& dirt) {
    const LevelLights& level = *lighting.level;
    return level.minlightDirt && maxChannel(level.minlight) > 0.0f ? dirt.factor() : 1.0f;
}

}  // namespace

Vec3 finishFullLight(const FullLighting& lighting, const FullDirectLight& direct, const Vec3& point,
                     const Vec3& normal, float dirtFactor) {
    const LevelLights& level = *lighting.level;
    const Vec3& localMin = direct.localMin;
    Vec3 value = direct.positive + lighting.bounce.valueAt(point, normal);
    value = Vec3(std::max(value.x, localMin.x), std::max(value.y, localMin.y), std::max(value.z, localMin.z));
    Vec3 floor = level.minlight;
    if (level.minlightDirt && maxChannel(floor) > 0.0f) floor = floor * dirtFactor;
    value = Vec3(std::max(value.x, floor.x), std::max(value.y, floor.y), std::max(value.z, floor.z));
    value = value + direct.negative;
    value = Vec3(std::max(value.x, 0.0f), std::max(value.y, 0.0f), std::max(value.z, 0.0f));
    if (level.maxlight > 0.0f)
        value = Vec3(std::min(value.x, level.maxlight), std::min(value.y, level.maxlight),
                     std::min(value.z, level.maxlight));
    value = value * level.range;
    if (level.gamma > 0.0f && level.gamma != 1.0f) {
        const float g = 1.0f / level.gamma;
        auto curve = [g](float c) { return 255.0f * std::pow(c / 255.0f, g); };
        value = Vec3(curve(value.x), curve(value.y), curve(value.z));
    }
    const float top = maxChannel(value);
    if (top > 255.0f) value = value * (255.0f / top);
    // Not-a-number from a damaged key shows dark rather than anything at random.
    if (!isFinite(value)) value = Vec3();
    return value;
}


Vec3 fullLightValue(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                    const FullLightRays& rays) {
    Dirt dirt(*lighting.level, casterScene, point, normal, rays.occlusion);
    const FullDirectLight direct = directLight(lighting, casterScene, point, normal, rays, dirt, kPointBudget, nullptr);
    return finishFullLight(lighting, direct, point, normal, minlightDirt(lighting, dirt));
}

Vec3 fullLightValueWithDirt(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, float dirtFactor) {
    Dirt dirt(*lighting.level, casterScene, dirtFactor);
    const FullDirectLight direct = directLight(lighting, casterScene, point, normal, rays, dirt, kPointBudget, nullptr);
    return finishFullLight(lighting, direct, point, normal, minlightDirt(lighting, dirt));
}

FullLightSample fullLightSample(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                                const Vec3& normal, const FullLightRays& rays) {
    const LevelLights& level = *lighting.level;
    Dirt dirt(level, casterScene, point, normal, rays.occlusion);
    FullLightSample out;
    // The occlusion first and always, so that the draws that follow never
    // depend on whether a light happened to need it.
    if (lighting.usesDirt) out.dirt = dirt.factor();
    PointRecord record;
    // A blocked share worth a few displayed steps of a white texel: fainter
    // shadows are blended, which no eye tells from their edge.
    record.significant = level.range > 0.0f ? kSignificantSteps / level.range : INFINITY;
    record.entries = &out.entries;
    out.direct = directLight(lighting, casterScene, point, normal, rays, dirt, kBlendedBudget, &record);
    out.shadows = record.hash;
    out.complete = record.complete;
    std::sort(out.entries.begin(), out.entries.end(),
              [](const FullLightEntry& a, const FullLightEntry& b) { return a.source < b.source; });
    return out;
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

Vec3 lightFactorOfValue(const Vec3& value) {
    auto f = [](float c) { return std::min(c * BakedLighting::normalStyleScale, 255.0f) / 127.5f; };
    return Vec3(f(value.x), f(value.y), f(value.z));
}

namespace {

// A piece of a face that re-emits the light it receives.
struct BouncePatch {
    Vec3 point;   // on the face
    Vec3 normal;
    float area = 0.0f;
    Vec3 reflectivity;
    Vec3 emitted;  // received light times reflectivity times area
};

// The average colour of each texture, 0-255 per channel.
std::vector<Vec3> averageColours(const std::vector<Texture>& textures) {
    std::vector<Vec3> colours;
    colours.reserve(textures.size());
    for (const Texture& t : textures) {
        double sum[3] = {0, 0, 0};
        const size_t texels = t.pixels.size() / 4;
        for (size_t i = 0; i < texels; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += t.pixels[i * 4 + size_t(2 - c)];  // stored blue first
        const double n = texels ? double(texels) : 1.0;
        colours.push_back(texels ? Vec3(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n))
                                 : Vec3(127.0f, 127.0f, 127.0f));
    }
    return colours;
}

// One bounce: each piece of a solid face re-emits its direct light times its
// reflectivity, and each piece gathers 0.5 x _bouncescale of what the pieces
// it sees emit, with the cosines at both ends over max(d, 128)^2, by rays.
void addBounce(const Scene& scene, const Scene& casterScene, const FullLightRays& rays, FullLighting& out) {
    const LevelLights& level = *out.level;
    const std::vector<Vec3> colours = averageColours(scene.textures);
    const float mix = level.bounceColourScale;
    // Pieces of 128 units, or larger where gathering at them all would take long.
    double area = 0.0;
    for (const Polygon& polygon : casterScene.polygons) {
        if (!polygon.solid || polygon.material.sky) continue;
        for (size_t k = 2; k < polygon.vertices.size(); ++k)
            area += 0.5 * double(length(cross(polygon.vertices[k - 1] - polygon.vertices[0],
                                              polygon.vertices[k] - polygon.vertices[0])));
    }
    float spacing = 128.0f;
    const size_t faces = casterScene.polygons.size();
    while (spacing < 65536.0f && double(faces) + area / (double(spacing) * double(spacing)) > 16384.0) spacing *= 2.0f;
    out.bounce.spacing = spacing;
    std::vector<BouncePatch> patches;
    // The pieces of each caster polygon, so that a gathering ray finds those of the face it meets.
    std::vector<uint32_t> firstPatch(casterScene.polygons.size() + 1, 0);
    for (size_t f = 0; f < casterScene.polygons.size(); ++f) {
        const Polygon& polygon = casterScene.polygons[f];
        firstPatch[f] = uint32_t(patches.size());
        if (!polygon.solid || polygon.material.sky) continue;
        const int32_t t = polygon.material.textureIndex;
        const Vec3 average = t >= 0 && size_t(t) < colours.size() ? colours[size_t(t)] : Vec3(127, 127, 127);
        const Vec3 grey(127.0f, 127.0f, 127.0f);
        const Vec3 rho = (grey + (average - grey) * mix) * (1.0f / 255.0f);
        for (const FacePiece& piece : facePieces(polygon, spacing, 0.0f)) {
            BouncePatch p;
            p.point = piece.centre;
            p.normal = polygon.normal;
            p.area = piece.area;
            p.reflectivity = rho;
            patches.push_back(p);
        }
    }
    firstPatch.back() = uint32_t(patches.size());
    // Only a damaged or made-up level has this many faces: it goes without.
    if (patches.size() > 65536) return;
    // Fixed seeds: the same set-up on every run and thread count.
    inPieces(patches.size(), 64, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            BouncePatch& p = patches[i];
            seedRandomForPixel(uint64_t(i));
            Dirt dirt(level, casterScene, p.point, p.normal, 0);
            const FullDirectLight d = directLight(out, casterScene, p.point, p.normal, rays, dirt, kPointBudget, nullptr);
            Vec3 received = d.positive + d.negative;
            received = Vec3(std::max(received.x, d.localMin.x), std::max(received.y, d.localMin.y),
                            std::max(received.z, d.localMin.z));
            received = Vec3(std::max(received.x, 0.0f), std::max(received.y, 0.0f), std::max(received.z, 0.0f));
            p.emitted = Vec3(received.x * p.reflectivity.x, received.y * p.reflectivity.y,
                             received.z * p.reflectivity.z) *
                        p.area;
        }
    });
    // What each piece sends out, per unit of its area, blended as the bounce is.
    // What a ray meeting a face at `point` gathers: the light its pieces send
    // out per unit of area, blended by nearness to them.
    const float reach = spacing * 1.5f;
    auto radianceAt = [&](int32_t face, const Vec3& point) {
        Vec3 sum;
        float weights = 0.0f;
        for (uint32_t k = firstPatch[size_t(face)]; k < firstPatch[size_t(face) + 1]; ++k) {
            const BouncePatch& e = patches[k];
            const float w = 1.0f - length(point - e.point) / reach;
            if (!(w > 0.0f) || !(e.area > 0.0f)) continue;
            sum = sum + e.emitted * (w / e.area);
            weights += w;
        }
        return weights > 0.0f ? sum * (1.0f / weights) : Vec3();
    };
    // Gathered by rays, cosine-distributed over each piece's hemisphere: the
    // sum over the pieces of E cos cos / max(d, 128)^2 is the integral of
    // the radiance times the cosine over the solid angle, pi times its mean
    // over such rays, nearer than 128 units scaled by (d / 128)^2.
    constexpr int kGatherRays = 128;
    const float scale = 0.5f * level.bounceScale * 3.14159265f / float(kGatherRays);
    std::vector<Vec3> gathered(patches.size());
    inPieces(patches.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const BouncePatch& r = patches[i];
            seedRandomForPixel(uint64_t(patches.size() + i));
            Vec3 t, b;
            tangents(r.normal, t, b);
            Ray ray;
            ray.origin = r.point;
            Vec3 sum;
            for (int k = 0; k < kGatherRays; ++k) {
                const float u = draw(), phi = draw() * kTurn;
                const float radius = std::sqrt(u);
                ray.direction = normalized(t * (radius * std::cos(phi)) + b * (radius * std::sin(phi)) +
                                           r.normal * std::sqrt(std::max(0.0f, 1.0f - u)));
                HitInfo hit;
                const int index = casterScene.nearestHit(ray, kSunDistance, &hit);
                if (index < 0 || casterScene.polygons[size_t(index)].material.sky) continue;
                const float near = std::min(1.0f, (hit.distance * hit.distance) / (128.0f * 128.0f));
                sum = sum + radianceAt(index, hit.point) * near;
            }
            gathered[i] = sum * scale;
        }
    });
    for (size_t i = 0; i < patches.size(); ++i) out.bounce.add(patches[i].point, patches[i].normal, gathered[i]);
    out.bounce.finish();
}

}  // namespace

std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const FullLightRays& rays) {
    auto out = std::make_shared<FullLighting>();
    prepareFullLighting(scene.levelLights, scene.polygons, *out);
    if (out->level->bounce > 0.0f) addBounce(scene, casterScene, rays, *out);
    return out;
}

}  // namespace levelray
