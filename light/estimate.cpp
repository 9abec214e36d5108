#include "light/estimate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "light/bounce.h"
#include "light/dirt.h"
#include "light/sampling.h"
#include "light/setup.h"
#include "util/threads.h"

namespace levelray {

namespace {

// One luxel the fit reads: where it lies and the byte the compiler stored.
struct Luxel {
    Vec3 point;  // 1 unit off the face
    Vec3 normal;
    float value = 0.0f;
};

// The point of a face's plane at texture coordinates (u, v).
bool pointAt(const Polygon& polygon, float u, float v, Vec3& out) {
    const Material& m = polygon.material;
    const Vec3 a = m.sAxis, b = m.tAxis, n = polygon.normal;
    const float det = dot(a, cross(b, n));
    if (!(std::fabs(det) > 1e-9f)) return false;
    const float ru = u - m.sOffset, rv = v - m.tOffset, rn = dot(n, polygon.point);
    out = (cross(b, n) * ru + cross(n, a) * rv + cross(a, b) * rn) * (1.0f / det);
    return isFinite(out);
}

bool insidePolygon(const Polygon& polygon, const Vec3& p) {
    for (const EdgePlane& e : polygon.edgePlanes)
        if (dot(p - e.point, e.normal) < 0.0f) return false;
    return true;
}

// The style-0 luxels of the level's own solid faces that lie on their face.
std::vector<Luxel> levelLuxels(const Scene& scene, size_t& allCount, size_t& atMost128, size_t& above120) {
    std::vector<Luxel> luxels;
    allCount = atMost128 = above120 = 0;
    const BakedLighting& baked = *scene.baked;
    for (const Polygon& polygon : scene.polygons) {
        const FaceLightmap& map = polygon.lightmap;
        if (!polygon.solid || polygon.material.sky || polygon.modelTriangle >= 0 || !map.present() ||
            map.styles[0] != 0)
            continue;
        for (int32_t j = 0; j < map.height; ++j)
            for (int32_t i = 0; i < map.width; ++i) {
                const int64_t index = int64_t(map.offset) + int64_t(j) * map.width + i;
                if (index < 0 || size_t(index) >= baked.mono.size()) continue;
                const uint8_t byte = baked.mono[size_t(index)];
                ++allCount;
                if (byte <= 128) ++atMost128;
                if (byte >= 120) ++above120;
                Vec3 p;
                if (!pointAt(polygon, map.texMinS + float(i) * map.luxelSize, map.texMinT + float(j) * map.luxelSize,
                             p) ||
                    !insidePolygon(polygon, p))
                    continue;
                luxels.push_back(Luxel{p + polygon.normal, polygon.normal, float(byte)});
            }
    }
    return luxels;
}

// The level's lights at range 1 without minimum light, limit or gamma, with
// this angle scale and occlusion.
std::shared_ptr<LevelLights> basis(const LevelLights& level, float angleScale, bool dirt, float bounce) {
    auto b = std::make_shared<LevelLights>(level);
    b->range = 1.0f;
    b->minlight = Vec3();
    b->minlightDirt = false;
    b->maxlight = 0.0f;
    b->gamma = 1.0f;
    b->angleScale = angleScale;
    b->dirt = dirt;
    b->bounce = bounce;
    b->bounceScale = 1.0f;
    for (LightSource& light : b->lights) light.angleScale = -1.0f;
    for (SunSource& sun : b->suns) {
        sun.angleScale = angleScale;
        sun.dirt = dirt;
    }
    return b;
}

float mean(const Vec3& v) { return (v.x + v.y + v.z) / 3.0f; }

// The occlusion factor of each luxel, traced once for every basis with occlusion.
std::vector<float> dirtFactors(const Scene& casterScene, const std::vector<Luxel>& luxels, const LevelLights& level,
                               const FullLightRays& rays) {
    std::vector<float> factors(luxels.size(), 1.0f);
    inPieces(luxels.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            seedRandomForPixel(uint64_t(i));
            factors[i] = Dirt(level, casterScene, luxels[i].point, luxels[i].normal, rays.occlusion).factor();
        }
    });
    return factors;
}

// The direct light of each luxel under one basis, the lights' and the
// local minimum lights' apart; `dirtFactor` holds the luxels' occlusion
// factors, for the lights the basis darkens by it.
struct DirectValues {
    std::vector<float> lights, localMin;
    float at(size_t i, float dirt = 1.0f) const { return std::max(0.0f, std::max(lights[i] * dirt, localMin[i])); }
};
DirectValues directValues(const Scene& scene, const Scene& casterScene, const std::vector<Luxel>& luxels,
                          const std::shared_ptr<LevelLights>& level, const FullLightRays& rays,
                          const std::vector<float>& dirtFactor) {
    FullLighting lighting;
    prepareFullLighting(level, scene.polygons, lighting);
    DirectValues values;
    values.lights.resize(luxels.size());
    values.localMin.resize(luxels.size());
    inPieces(luxels.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            seedRandomForPixel(uint64_t(i));
            Dirt dirt(*level, casterScene, dirtFactor[i]);
            const FullDirectLight d =
                directLight(lighting, casterScene, luxels[i].point, luxels[i].normal, rays, dirt, kPointBudget, nullptr);
            values.lights[i] = mean(d.positive + d.negative);
            values.localMin[i] = mean(d.localMin);
        }
    });
    return values;
}

// Whether every light follows the worldspawn's occlusion: then occlusion
// darkens all of their light (the local minimum lights' apart) by the
// luxel's factor, and the light with occlusion needs no pass of its own.
bool occlusionScalesAll(const LevelLights& level) {
    for (const LightSource& light : level.lights)
        if (light.dirt >= 0) return false;
    return true;
}

// The range r that minimises the sum of |y - r x|: the median of y / x
// weighted by x; and that sum.
float bestRange(const std::vector<float>& x, const std::vector<float>& y, float& error,
                std::vector<std::pair<float, float>>& ratios) {
    ratios.clear();
    double total = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] > 0.0f) {
            ratios.push_back({y[i] / x[i], x[i]});
            total += double(x[i]);
        }
    float r = 0.5f;
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        double below = 0.0;
        for (const auto& [ratio, weight] : ratios) {
            below += double(weight);
            if (below >= total * 0.5) {
                r = ratio;
                break;
            }
        }
    }
    r = std::max(0.25f, std::min(1.5f, r));
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) sum += std::fabs(double(y[i]) - double(r) * double(x[i]));
    error = float(sum);
    return r;
}

}  // namespace

EstimatedSettings estimateSettings(const Scene& scene, const Scene& casterScene, const LevelLights& level,
                                   const FullLightRays& rays) {
    EstimatedSettings out;
    if (!scene.baked || scene.baked->mono.empty()) return out;
    size_t all = 0, atMost128 = 0, above120 = 0;
    std::vector<Luxel> luxels = levelLuxels(scene, all, atMost128, above120);
    if (all == 0) return out;
    out.read = true;
    if (atMost128 == all && above120 * 5 >= all) {
        out.uniform = true;
        return out;
    }
    // Exact zeros among the luxels: no global minimum light.
    bool zeros = false;
    for (const Luxel& l : luxels) zeros = zeros || l.value == 0.0f;
    // Saturated luxels say little of the range; the rest, spread over the level.
    luxels.erase(std::remove_if(luxels.begin(), luxels.end(), [](const Luxel& l) { return l.value >= 250.0f; }),
                 luxels.end());
    if (luxels.size() > kMaxFitLuxels) {
        std::vector<Luxel> kept;
        kept.reserve(kMaxFitLuxels);
        for (size_t k = 0; k < kMaxFitLuxels; ++k) kept.push_back(luxels[k * luxels.size() / kMaxFitLuxels]);
        luxels.swap(kept);
    }
    out.luxels = luxels.size();
    if (luxels.empty()) return out;
    std::vector<float> y(luxels.size());
    for (size_t i = 0; i < luxels.size(); ++i) y[i] = luxels[i].value;

    // The one-bounce term at scale 1, from the light as the level has it.
    std::vector<float> bounce(luxels.size(), 0.0f);
    {
        FullLighting lighting;
        prepareFullLighting(basis(level, 0.5f, false, 1.0f), scene.polygons, lighting);
        std::vector<Vec3> points(luxels.size()), normals(luxels.size());
        for (size_t i = 0; i < luxels.size(); ++i) {
            points[i] = luxels[i].point - luxels[i].normal;
            normals[i] = luxels[i].normal;
        }
        const std::vector<Vec3> gathered = firstBounceAt(scene, casterScene, rays, lighting, points, normals);
        for (size_t i = 0; i < luxels.size(); ++i) bounce[i] = std::max(0.0f, mean(gathered[i]));
    }
    const std::vector<float> occlusion = dirtFactors(casterScene, luxels, *basis(level, 0.5f, true, 0.0f), rays);
    const float scales[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    const float minlights[] = {0.0f, 8.0f, 16.0f, 32.0f, 48.0f, 64.0f};
    float bestError = INFINITY;
    std::vector<float> x(luxels.size());
    std::vector<std::pair<float, float>> ratios;
    const bool scaled = occlusionScalesAll(level);
    for (const float a : {0.5f, 1.0f}) {
        const DirectValues open = directValues(scene, casterScene, luxels, basis(level, a, false, 0.0f), rays, occlusion);
        for (const bool dirt : {false, true}) {
            const DirectValues occluded =
                dirt && !scaled ? directValues(scene, casterScene, luxels, basis(level, a, true, 0.0f), rays, occlusion)
                                : DirectValues();
            std::vector<float> d(luxels.size());
            for (size_t i = 0; i < luxels.size(); ++i)
                d[i] = !dirt ? open.at(i) : scaled ? open.at(i, occlusion[i]) : occluded.at(i);
            for (const float s : scales)
                for (const float m : minlights) {
                    if (zeros && m > 0.0f) continue;
                    for (size_t i = 0; i < luxels.size(); ++i) x[i] = std::max(d[i] + s * bounce[i], m);
                    float error = 0.0f;
                    const float r = bestRange(x, y, error, ratios);
                    // The simpler setting wins a near tie.
                    error *= 1.0f + 0.002f * (float(s > 0.0f) + float(m > 0.0f) + float(dirt) + float(a != 0.5f));
                    if (error < bestError) {
                        bestError = error;
                        out.range = r;
                        out.bounceScale = s;
                        out.minlight = m;
                        out.angleScale = a;
                        out.dirt = dirt;
                    }
                }
        }
    }
    return out;
}

}  // namespace levelray
