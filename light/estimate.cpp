#include "light/estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A style-0 luxel of one of the level's own solid faces, not yet placed.
struct LuxelRef {
    uint32_t polygon;
    int32_t i, j;
    uint8_t byte;
};

// Where a luxel lies, 1 unit off its face; false when that point is off the face.
bool placeLuxel(const Scene& scene, const LuxelRef& ref, Luxel& out) {
    const Polygon& polygon = scene.polygons[ref.polygon];
    const FaceLightmap& map = polygon.lightmap;
    Vec3 p;
    if (!pointAt(polygon, map.texMinS + float(ref.i) * map.luxelSize, map.texMinT + float(ref.j) * map.luxelSize, p) ||
        !insidePolygon(polygon, p))
        return false;
    out = Luxel{p + polygon.normal, polygon.normal, float(ref.byte)};
    return true;
}

// The style-0 luxels of the level's own solid faces.
std::vector<LuxelRef> levelLuxels(const Scene& scene) {
    std::vector<LuxelRef> luxels;
    const BakedLighting& baked = *scene.baked;
    for (size_t k = 0; k < scene.polygons.size() && k <= UINT32_MAX; ++k) {
        const Polygon& polygon = scene.polygons[k];
        const FaceLightmap& map = polygon.lightmap;
        if (!polygon.solid || polygon.material.sky || polygon.modelTriangle >= 0 || !map.present() ||
            map.styles[0] != 0)
            continue;
        for (int32_t j = 0; j < map.height; ++j)
            for (int32_t i = 0; i < map.width; ++i) {
                const int64_t index = int64_t(map.offset) + int64_t(j) * map.width + i;
                if (index < 0 || size_t(index) >= baked.mono.size()) continue;
                luxels.push_back(LuxelRef{uint32_t(k), i, j, baked.mono[size_t(index)]});
            }
    }
    return luxels;
}

// Up to kMaxFitLuxels of the unsaturated luxels that lie on their face
// (saturated ones say little of the range), evenly spread over the list:
// from each of as many stretches of it, the first that lies on its face.
std::vector<Luxel> fitLuxels(const Scene& scene, const std::vector<LuxelRef>& refs) {
    std::vector<size_t> open;
    for (size_t k = 0; k < refs.size(); ++k)
        if (refs[k].byte < 250) open.push_back(k);
    const size_t stretches = std::min(open.size(), kMaxFitLuxels);
    std::vector<Luxel> luxels;
    luxels.reserve(stretches);
    for (size_t s = 0; s < stretches; ++s) {
        const size_t end = (s + 1) * open.size() / stretches;
        for (size_t k = s * open.size() / stretches; k < end; ++k) {
            Luxel l;
            if (placeLuxel(scene, refs[open[k]], l)) {
                luxels.push_back(l);
                break;
            }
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
    const SpreadOrder order(luxels.size());
    inPieces(luxels.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const size_t i = order[k];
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
    prepareFullLighting(level, scene.polygons, scene.textures, lighting);
    DirectValues values;
    values.lights.resize(luxels.size());
    values.localMin.resize(luxels.size());
    const SpreadOrder order(luxels.size());
    inPieces(luxels.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const size_t i = order[k];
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
    const std::vector<LuxelRef> refs = levelLuxels(scene);
    if (refs.empty()) return out;
    out.read = true;
    size_t atMost128 = 0, above120 = 0;
    for (const LuxelRef& l : refs) {
        atMost128 += l.byte <= 128;
        above120 += l.byte >= 120;
    }
    if (atMost128 == refs.size() && above120 * 5 >= refs.size()) {
        out.uniform = true;
        return out;
    }
    // Exact zeros among the luxels on their faces: no global minimum light.
    bool zeros = false;
    for (size_t k = 0; k < refs.size() && !zeros; ++k) {
        Luxel l;
        zeros = refs[k].byte == 0 && placeLuxel(scene, refs[k], l);
    }
    std::vector<Luxel> luxels = fitLuxels(scene, refs);
    out.luxels = luxels.size();
    if (luxels.empty()) return out;
    std::vector<float> y(luxels.size());
    for (size_t i = 0; i < luxels.size(); ++i) y[i] = luxels[i].value;

    // The one-bounce term at scale 1, from the light as the level has it.
    std::vector<float> bounce(luxels.size(), 0.0f);
    {
        FullLighting lighting;
        prepareFullLighting(basis(level, 0.5f, false, 1.0f), scene.polygons, scene.textures, lighting);
        std::vector<Vec3> points(luxels.size()), normals(luxels.size());
        for (size_t i = 0; i < luxels.size(); ++i) {
            points[i] = luxels[i].point - luxels[i].normal;
            normals[i] = luxels[i].normal;
        }
        const std::vector<Vec3> gathered = firstBounceAt(scene, casterScene, rays, lighting, points, normals);
        for (size_t i = 0; i < luxels.size(); ++i) bounce[i] = std::max(0.0f, mean(gathered[i]));
    }
    const std::vector<float> occlusion = dirtFactors(casterScene, luxels, *basis(level, 0.5f, true, 0.0f), rays);
    // The direct light of each luxel for each angle scale, without and with occlusion.
    struct Variant {
        float angleScale;
        bool dirt;
        std::vector<float> light;
    };
    std::vector<Variant> variants;
    const bool scaled = occlusionScalesAll(level);
    for (const float a : {0.5f, 1.0f}) {
        const DirectValues open = directValues(scene, casterScene, luxels, basis(level, a, false, 0.0f), rays, occlusion);
        const DirectValues occluded = scaled ? DirectValues()
                                             : directValues(scene, casterScene, luxels, basis(level, a, true, 0.0f),
                                                            rays, occlusion);
        for (const bool dirt : {false, true}) {
            Variant v{a, dirt, std::vector<float>(luxels.size())};
            for (size_t i = 0; i < luxels.size(); ++i)
                v.light[i] = !dirt ? open.at(i) : scaled ? open.at(i, occlusion[i]) : occluded.at(i);
            variants.push_back(std::move(v));
        }
    }
    // Every setting of the grid, fitted side by side; the first of the
    // smallest error wins, as in turn.
    struct Setting {
        size_t variant;
        float bounceScale, minlight;
        float range = 0.0f, error = 0.0f;
    };
    std::vector<Setting> grid;
    const float scales[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    const float minlights[] = {0.0f, 8.0f, 16.0f, 32.0f, 48.0f, 64.0f};
    for (size_t v = 0; v < variants.size(); ++v)
        for (const float s : scales)
            for (const float m : minlights)
                if (!zeros || m == 0.0f) grid.push_back(Setting{v, s, m});
    inPieces(grid.size(), 4, 16, [&](size_t begin, size_t end) {
        std::vector<float> x(luxels.size());
        std::vector<std::pair<float, float>> ratios;
        for (size_t k = begin; k < end; ++k) {
            Setting& g = grid[k];
            const Variant& v = variants[g.variant];
            for (size_t i = 0; i < luxels.size(); ++i) x[i] = std::max(v.light[i] + g.bounceScale * bounce[i], g.minlight);
            g.range = bestRange(x, y, g.error, ratios);
            // The simpler setting wins a near tie.
            g.error *= 1.0f + 0.002f * (float(g.bounceScale > 0.0f) + float(g.minlight > 0.0f) + float(v.dirt) +
                                        float(v.angleScale != 0.5f));
        }
    });
    float bestError = INFINITY;
    for (const Setting& g : grid)
        if (g.error < bestError) {
            bestError = g.error;
            out.range = g.range;
            out.bounceScale = g.bounceScale;
            out.minlight = g.minlight;
            out.angleScale = variants[g.variant].angleScale;
            out.dirt = variants[g.variant].dirt;
        }
    return out;
}

}  // namespace levelray
