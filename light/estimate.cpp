#include "light/estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/cull.h"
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
    uint8_t style = 0;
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

// How many luxels the estimate reads at most. A compiler lays the faces'
// lightmaps side by side in the lump, so a level holds fewer than the
// lump has bytes; faces that share one lightmap many times over (a
// damaged file) would make the reading take as long, and the rest of
// them are not read.
size_t luxelsReadAtMost(const BakedLighting& baked) { return 4 * baked.mono.size() + 65536; }

// Calls visit(luxel) for each luxel of the level's own solid faces whose
// first lightmap is style 0, in order, until it returns false: of that
// lightmap when `wanted` is null, else of their other lightmaps of the
// styles `wanted` marks.
template <typename Visit>
void forEachFaceLuxel(const Scene& scene, const std::vector<uint8_t>* wanted, Visit&& visit) {
    const BakedLighting& baked = *scene.baked;
    size_t left = luxelsReadAtMost(baked);
    for (size_t k = 0; k < scene.polygons.size() && k <= UINT32_MAX; ++k) {
        const Polygon& polygon = scene.polygons[k];
        const FaceLightmap& map = polygon.lightmap;
        if (!polygon.solid || polygon.material.sky || polygon.modelTriangle >= 0 || !map.present() ||
            map.styles[0] != 0)
            continue;
        const int32_t first = wanted ? 1 : 0, end = wanted ? std::min(map.slots, FaceLightmap::maxSlots) : 1;
        for (int32_t slot = first; slot < end; ++slot) {
            const uint8_t style = map.styles[slot];
            if (wanted && (style == 255 || !(*wanted)[style])) continue;
            for (int32_t j = 0; j < map.height; ++j)
                for (int32_t i = 0; i < map.width; ++i) {
                    if (left-- == 0) return;
                    const int64_t index = int64_t(map.offset) + (int64_t(slot) * map.height + j) * map.width + i;
                    if (index < 0 || size_t(index) >= baked.mono.size()) continue;
                    if (!visit(LuxelRef{uint32_t(k), i, j, baked.mono[size_t(index)], style})) return;
                }
        }
    }
}

template <typename Visit>
void forEachLevelLuxel(const Scene& scene, Visit&& visit) {
    forEachFaceLuxel(scene, nullptr, visit);
}

template <typename Visit>
void forEachStyledLuxel(const Scene& scene, const std::vector<uint8_t>& wanted, Visit&& visit) {
    forEachFaceLuxel(scene, &wanted, visit);
}

// Up to `most` of the `open` unsaturated luxels that `forEach` visits and
// that lie on their face (saturated ones say little of the range), evenly
// spread over them: from each of as many stretches, the first that lies
// on its face.
template <typename ForEach>
std::vector<Luxel> fitLuxels(const Scene& scene, ForEach&& forEach, size_t open, size_t most,
                             std::vector<uint8_t>* styles = nullptr) {
    const size_t stretches = std::min(open, most);
    std::vector<Luxel> luxels;
    luxels.reserve(stretches);
    size_t k = 0, stretch = 0;
    bool found = false;
    forEach([&](const LuxelRef& ref) {
        if (ref.byte >= 250) return true;
        while (stretch < stretches && k >= (stretch + 1) * open / stretches) {
            ++stretch;
            found = false;
        }
        if (stretch >= stretches) return false;
        Luxel l;
        if (!found && placeLuxel(scene, ref, l)) {
            luxels.push_back(l);
            if (styles) styles->push_back(ref.style);
            found = true;
        }
        ++k;
        return true;
    });
    return luxels;
}

// The level's lights of one style at range 1 without minimum light,
// limit or gamma, with this angle scale and occlusion: what that style's
// lightmaps hold (style 0 has the suns too). A styled light counts at its
// full brightness, as its lightmap holds it, and bounces.
std::shared_ptr<LevelLights> basis(const LevelLights& level, float angleScale, bool dirt, float bounce,
                                   int32_t style = 0) {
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
    b->lights.clear();
    for (LightSource light : level.lights)
        if (light.style == style) {
            light.angleScale = -1.0f;
            if (style != 0) light.styleScale = 1.0f;
            b->lights.push_back(light);
        }
    if (style != 0) {
        b->suns.clear();
        b->bounceStyled = true;
    }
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

// The compiler's tone curve over light values, in place: under `-gamma g`
// the byte for light x at range r is 255 (r x / 255)^(1/g), which is
// r^(1/g) times the curved x, so the range fit below stays a fit of one
// factor. It comes after the minimum light and the range, as in full light.
void curve(std::vector<float>& x, float gamma) {
    if (gamma == 1.0f) return;
    const float g = 1.0f / gamma;
    for (float& v : x) v = v > 0.0f ? 255.0f * std::pow(v / 255.0f, g) : 0.0f;
}

// The range r that minimises the sum of |y - r^(1/gamma) x| (x curved by
// `gamma`): from the median of y / x weighted by x; and that sum.
float bestRange(const std::vector<float>& x, const std::vector<float>& y, float& error,
                std::vector<std::pair<float, float>>& ratios, float gamma = 1.0f) {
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
    // The factor found is r^(1/gamma); the range's bounds are bounds of it.
    const float low = gamma == 1.0f ? 0.25f : std::pow(0.25f, 1.0f / gamma);
    const float high = gamma == 1.0f ? 1.5f : std::pow(1.5f, 1.0f / gamma);
    r = std::max(low, std::min(high, r));
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) sum += std::fabs(double(y[i]) - double(r) * double(x[i]));
    error = float(sum);
    return gamma == 1.0f ? r : std::pow(r, gamma);
}

// The styled lightmaps, for a fit with a bounce: each holds r times the
// direct light of its style's lights, plus their bounce only when the
// level was compiled with `-bouncestyled`, which the smaller error of the
// two (each at its own best range) tells. Traced at up to
// kMaxStyledLuxels of their luxels, of the kStyledChecked styles with the
// most. Their range alone is left out of the fit's: on the shared levels
// it moved the pictures away from the lightmaps as often as towards them.
void checkStyled(const Scene& scene, const Scene& casterScene, const LevelLights& level, const FullLightRays& rays,
                 EstimatedSettings& out) {
    if (!(out.bounceScale > 0.0f)) return;
    std::vector<uint8_t> wanted(256, 0);
    for (const LightSource& light : level.lights)
        if (light.style > 0 && light.style < 255) wanted[size_t(light.style)] = 1;
    // The styles with the most luxels.
    std::vector<size_t> count(256, 0), open(256, 0);
    size_t all = 0;
    forEachStyledLuxel(scene, wanted, [&](const LuxelRef& r) {
        ++all;
        ++count[r.style];
        open[r.style] += r.byte < 250;
        return true;
    });
    if (all == 0) return;
    std::vector<int32_t> order;
    for (int32_t k = 1; k < 255; ++k)
        if (count[size_t(k)] > 0) order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return count[size_t(a)] > count[size_t(b)]; });
    if (order.size() > kStyledChecked) order.resize(kStyledChecked);
    std::fill(wanted.begin(), wanted.end(), 0);
    size_t opened = 0;
    for (const int32_t k : order) {
        wanted[size_t(k)] = 1;
        opened += open[size_t(k)];
    }
    std::vector<uint8_t> styles;
    const std::vector<Luxel> luxels = fitLuxels(
        scene, [&](auto&& visit) { forEachStyledLuxel(scene, wanted, visit); }, opened, kMaxStyledLuxels, &styles);
    if (luxels.size() < kLeastStyledLuxels) return;
    const std::vector<float> occlusion =
        out.dirt ? dirtFactors(casterScene, luxels, *basis(level, 0.5f, true, 0.0f), rays)
                 : std::vector<float>(luxels.size(), 1.0f);
    std::vector<float> y(luxels.size()), direct(luxels.size()), bounce(luxels.size(), 0.0f);
    for (size_t i = 0; i < luxels.size(); ++i) y[i] = luxels[i].value;
    for (const int32_t style : order) {
        std::vector<size_t> at;
        for (size_t i = 0; i < luxels.size(); ++i)
            if (styles[i] == style) at.push_back(i);
        if (at.empty()) continue;
        std::vector<Luxel> these(at.size());
        std::vector<float> factors(at.size());
        for (size_t k = 0; k < at.size(); ++k) {
            these[k] = luxels[at[k]];
            factors[k] = occlusion[at[k]];
        }
        auto directTerm = [&] {
            const DirectValues d = directValues(scene, casterScene, these,
                                                basis(level, out.angleScale, out.dirt, 0.0f, style), rays, factors);
            for (size_t k = 0; k < at.size(); ++k) direct[at[k]] = d.at(k);
        };
        auto bounceTerm = [&] {
            FullLighting lighting;
            prepareFullLighting(basis(level, 0.5f, false, 1.0f, style), scene.polygons, scene.textures, lighting);
            std::vector<Vec3> points(at.size()), normals(at.size());
            for (size_t k = 0; k < at.size(); ++k) {
                points[k] = these[k].point - these[k].normal;
                normals[k] = these[k].normal;
            }
            const std::vector<Vec3> gathered = firstBounceAt(scene, casterScene, rays, lighting, points, normals);
            for (size_t k = 0; k < at.size(); ++k) bounce[at[k]] = std::max(0.0f, mean(gathered[k]));
        };
        sideBySide(directTerm, bounceTerm);
    }
    std::vector<std::pair<float, float>> ratios;
    float errorOff = 0.0f, errorOn = 0.0f;
    std::vector<float> x(luxels.size());
    for (size_t i = 0; i < luxels.size(); ++i) x[i] = direct[i] + out.bounceScale * bounce[i];
    curve(direct, out.gamma);
    curve(x, out.gamma);
    bestRange(direct, y, errorOff, ratios, out.gamma);
    bestRange(x, y, errorOn, ratios, out.gamma);
    out.styledLuxels = luxels.size();
    // Without it wins a near tie, as the simpler setting does in the fit.
    out.bounceStyled = errorOn < 0.98f * errorOff;
}

// What the lightmaps say before any light is traced: the class, the
// exact zeros and the luxels the fit takes.
struct Readings {
    EstimatedSettings out;
    bool zeros = false;
    std::vector<Luxel> luxels;
};

Readings readLightmaps(const Scene& scene) {
    Readings r;
    if (!scene.baked || scene.baked->mono.empty()) return r;
    size_t all = 0, atMost128 = 0, above120 = 0, open = 0;
    forEachLevelLuxel(scene, [&](const LuxelRef& l) {
        ++all;
        atMost128 += l.byte <= 128;
        above120 += l.byte >= 120;
        open += l.byte < 250;
        return true;
    });
    if (all == 0) return r;
    r.out.read = true;
    if (atMost128 == all && above120 * 5 >= all) {
        r.out.uniform = true;
        return r;
    }
    // Exact zeros among the luxels on their faces: no global minimum light.
    forEachLevelLuxel(scene, [&](const LuxelRef& ref) {
        Luxel l;
        r.zeros = ref.byte == 0 && placeLuxel(scene, ref, l);
        return !r.zeros;
    });
    r.luxels = fitLuxels(scene, [&](auto&& visit) { forEachLevelLuxel(scene, visit); }, open, kMaxFitLuxels);
    r.out.luxels = r.luxels.size();
    return r;
}

// Whether the fit has luxels to trace.
bool needsFit(const Readings& r) { return r.out.read && !r.out.uniform && !r.luxels.empty(); }

EstimatedSettings fitSettings(const Scene& scene, const Scene& casterScene, const LevelLights& level,
                              const FullLightRays& rays, const Readings& readings) {
    EstimatedSettings out = readings.out;
    const std::vector<Luxel>& luxels = readings.luxels;
    const bool zeros = readings.zeros;
    // The one-bounce term at scale 1, from the light as the level has it,
    // traced beside the direct light: each is parallel within, and their
    // set-ups are not.
    std::vector<float> bounce(luxels.size(), 0.0f);
    auto bounceTerm = [&] {
        FullLighting lighting;
        prepareFullLighting(basis(level, 0.5f, false, 1.0f), scene.polygons, scene.textures, lighting);
        std::vector<Vec3> points(luxels.size()), normals(luxels.size());
        for (size_t i = 0; i < luxels.size(); ++i) {
            points[i] = luxels[i].point - luxels[i].normal;
            normals[i] = luxels[i].normal;
        }
        const std::vector<Vec3> gathered = firstBounceAt(scene, casterScene, rays, lighting, points, normals);
        for (size_t i = 0; i < luxels.size(); ++i) bounce[i] = std::max(0.0f, mean(gathered[i]));
    };
    // The direct light of each luxel for each angle scale, without and with occlusion.
    struct Variant {
        float angleScale;
        bool dirt;
        std::vector<float> light;
    };
    std::vector<Variant> variants;
    auto directTerms = [&] {
        const std::vector<float> occlusion = dirtFactors(casterScene, luxels, *basis(level, 0.5f, true, 0.0f), rays);
        const bool scaled = occlusionScalesAll(level);
        DirectValues open[2], occluded[2];
        const float angleScales[2] = {0.5f, 1.0f};
        auto pass = [&](int k) {
            open[k] =
                directValues(scene, casterScene, luxels, basis(level, angleScales[k], false, 0.0f), rays, occlusion);
            if (!scaled)
                occluded[k] =
                    directValues(scene, casterScene, luxels, basis(level, angleScales[k], true, 0.0f), rays, occlusion);
        };
        sideBySide([&] { pass(0); }, [&] { pass(1); });
        for (int k = 0; k < 2; ++k)
            for (const bool dirt : {false, true}) {
                Variant v{angleScales[k], dirt, std::vector<float>(luxels.size())};
                for (size_t i = 0; i < luxels.size(); ++i)
                    v.light[i] = !dirt ? open[k].at(i) : scaled ? open[k].at(i, occlusion[i]) : occluded[k].at(i);
                variants.push_back(std::move(v));
            }
    };
    sideBySide(bounceTerm, directTerms);
    std::vector<float> y(luxels.size());
    for (size_t i = 0; i < luxels.size(); ++i) y[i] = luxels[i].value;

    // The range that fits a setting best, and its error, the simpler
    // setting winning a near tie.
    struct Setting {
        size_t variant;
        float bounceScale, minlight;
        float range = 0.0f, error = 0.0f;
        float gamma = 1.0f;
    };
    auto fit = [&](Setting& g, std::vector<float>& x, std::vector<std::pair<float, float>>& ratios) {
        const Variant& v = variants[g.variant];
        for (size_t i = 0; i < luxels.size(); ++i) x[i] = std::max(v.light[i] + g.bounceScale * bounce[i], g.minlight);
        curve(x, g.gamma);
        g.range = bestRange(x, y, g.error, ratios, g.gamma);
        g.error *= 1.0f + 0.002f * (float(g.bounceScale > 0.0f) + float(g.minlight > 0.0f) + float(v.dirt) +
                                    float(v.angleScale != 0.5f));
    };
    // A coarse grid first, side by side; then each variant's best refined
    // in steps of 0.05 of the bounce scale and 2 of the minimum light
    // between the grid's neighbours, so that the fit moves smoothly with
    // the luxels rather than jump between grid points.
    const std::vector<float> scales = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    const std::vector<float> minlights = zeros ? std::vector<float>{0.0f}
                                               : std::vector<float>{0.0f, 8.0f, 16.0f, 32.0f, 48.0f, 64.0f};
    // Each gamma is its own grid and refinement, on the same traced terms.
    std::vector<float> gammas = {1.0f};
    gammas.insert(gammas.end(), std::begin(kFitGammas), std::end(kFitGammas));
    const size_t searches = variants.size() * gammas.size();
    std::vector<Setting> grid;
    for (size_t s = 0; s < searches; ++s)
        for (const float b : scales)
            for (const float m : minlights) {
                Setting g{s % variants.size(), b, m};
                g.gamma = gammas[s / variants.size()];
                grid.push_back(g);
            }
    inPieces(grid.size(), 4, 16, [&](size_t begin, size_t end) {
        std::vector<float> x(luxels.size());
        std::vector<std::pair<float, float>> ratios;
        for (size_t k = begin; k < end; ++k) fit(grid[k], x, ratios);
    });
    // The values of a grid's axis either side of `value`.
    auto bracket = [](const std::vector<float>& axis, float value, float& low, float& high) {
        const size_t k = size_t(std::find(axis.begin(), axis.end(), value) - axis.begin());
        low = axis[k > 0 ? k - 1 : 0];
        high = axis[k + 1 < axis.size() ? k + 1 : k];
    };
    // Another gamma refines only its grid's best variant, and only when
    // the grid comes near the gain it needs: it is taken for a large gain
    // or not at all.
    std::vector<float> least(gammas.size(), INFINITY);
    std::vector<size_t> leastVariant(gammas.size(), 0);
    for (const Setting& g : grid) {
        const size_t k = size_t(std::find(gammas.begin(), gammas.end(), g.gamma) - gammas.begin());
        if (g.error < least[k]) least[k] = g.error, leastVariant[k] = g.variant;
    }
    std::vector<uint8_t> refines(searches, 1);
    for (size_t k = 1; k < gammas.size(); ++k)
        for (size_t v = 0; v < variants.size(); ++v)
            refines[k * variants.size() + v] =
                v == leastVariant[k] && double(least[k]) < kGammaNear * double(least[0]);
    std::vector<Setting> refined(searches, Setting{0, 0.0f, 0.0f, 0.0f, INFINITY});
    inPieces(searches, 1, 4, [&](size_t begin, size_t end) {
        std::vector<float> x(luxels.size());
        std::vector<std::pair<float, float>> ratios;
        for (size_t s = begin; s < end; ++s) {
            if (!refines[s]) continue;
            const size_t v = s % variants.size();
            const float gamma = gammas[s / variants.size()];
            Setting best{v, 0.0f, 0.0f, 0.0f, INFINITY, gamma};
            for (const Setting& g : grid)
                if (g.variant == v && g.gamma == gamma && g.error < best.error) best = g;
            // Steps from low to high, the first of the smallest error kept.
            auto scan = [&](float Setting::*axis, float low, float high, float step) {
                const int steps = int(std::lround((high - low) / step));
                for (int k = 0; k <= steps; ++k) {
                    Setting g = best;
                    g.*axis = low + float(k) * step;
                    fit(g, x, ratios);
                    if (g.error < best.error) best = g;
                }
            };
            float low, high;
            bracket(scales, best.bounceScale, low, high);
            scan(&Setting::bounceScale, low, high, 0.05f);
            if (!zeros) {
                const float m = best.minlight;
                const auto nearest = std::min_element(minlights.begin(), minlights.end(), [&](float a, float b) {
                    return std::fabs(a - m) < std::fabs(b - m);
                });
                bracket(minlights, *nearest, low, high);
                scan(&Setting::minlight, low, high, 2.0f);
                const float b = best.bounceScale;
                scan(&Setting::bounceScale, std::max(0.0f, b - 0.25f), std::min(scales.back(), b + 0.25f), 0.05f);
            }
            // Another gamma in steps of 0.05 between its neighbours, above 1.
            if (gamma != 1.0f) {
                bracket(gammas, gamma, low, high);
                scan(&Setting::gamma, std::max(low, 1.05f), high, 0.05f);
            }
            // A bounce this faint is none a compiler was asked for.
            if (best.bounceScale > 0.0f && best.bounceScale < kLeastBounceScale) {
                best.bounceScale = 0.0f;
                fit(best, x, ratios);
            }
            refined[s] = best;
        }
    });
    // The best at gamma 1, and another gamma's only when clearly better.
    const Setting* chosen = nullptr;
    const Setting* curved = nullptr;
    for (const Setting& g : refined) {
        const Setting*& best = g.gamma == 1.0f ? chosen : curved;
        if (g.error < (best ? best->error : INFINITY)) best = &g;
    }
    if (!chosen) return out;
    // Judged with the limit at 255 that the picture has, which the range
    // fit leaves out: above it a tone curve would win by flattening
    // values no picture shows.
    auto shownError = [&](const Setting& g) {
        const Variant& v = variants[g.variant];
        double sum = 0.0;
        for (size_t i = 0; i < luxels.size(); ++i) {
            const float x = std::max(v.light[i] + g.bounceScale * bounce[i], g.minlight) * g.range;
            const float shown = g.gamma == 1.0f ? x : 255.0f * std::pow(std::max(x, 0.0f) / 255.0f, 1.0f / g.gamma);
            sum += std::fabs(double(y[i]) - double(std::min(shown, 255.0f)));
        }
        return sum;
    };
    if (curved) {
        const double a = shownError(*curved), b = shownError(*chosen);
        if (a < kGammaShare * b) chosen = curved;
    }
    out.range = chosen->range;
    out.bounceScale = chosen->bounceScale;
    out.minlight = chosen->minlight;
    out.angleScale = variants[chosen->variant].angleScale;
    out.dirt = variants[chosen->variant].dirt;
    out.gamma = chosen->gamma;
    checkStyled(scene, casterScene, level, rays, out);
    return out;
}

}  // namespace

EstimatedSettings estimateSettings(const Scene& scene, const Scene& casterScene, const LevelLights& level,
                                   const FullLightRays& rays) {
    const Readings readings = readLightmaps(scene);
    return needsFit(readings) ? fitSettings(scene, casterScene, level, rays, readings) : readings.out;
}

EstimatedSettings estimateSettings(const Scene& scene, const LevelLights& level, const FullLightRays& rays) {
    // The casters are copied while the lightmaps are read: the fit needs both.
    Readings readings;
    Scene casters;
    sideBySide([&] { copyCasterSceneWithHierarchy(scene, casters, Casters::compiled); },
               [&] { readings = readLightmaps(scene); });
    return needsFit(readings) ? fitSettings(scene, casters, level, rays, readings) : readings.out;
}

}  // namespace levelray
