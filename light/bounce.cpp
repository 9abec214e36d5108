#include "light/bounce.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/scene.h"
#include "light/direct.h"
#include "light/dirt.h"
#include "light/sampling.h"
#include "light/setup.h"
#include "util/threads.h"

namespace levelray {


namespace {

// The cell of a coordinate; coordinates far beyond any level's share the
// outermost cells rather than overflow.
int64_t cellCoord(float v, float spacing) {
    const double c = std::floor(double(v) / double(spacing));
    return int64_t(std::max(-1.0e15, std::min(1.0e15, c)));
}

}  // namespace

uint64_t BounceSamples::cellKey(int64_t x, int64_t y, int64_t z) const {
    const uint64_t m = (uint64_t(1) << 21) - 1;
    return ((uint64_t(x) & m) << 42) | ((uint64_t(y) & m) << 21) | (uint64_t(z) & m);
}

void BounceSamples::add(const Vec3& point, const Vec3& normal, const Vec3& value) {
    points_.push_back(point);
    normals_.push_back(normal);
    values_.push_back(value);
}

void BounceSamples::finish() {
    cells_.clear();
    cells_.reserve(points_.size());
    for (size_t i = 0; i < points_.size(); ++i) {
        const Vec3& p = points_[i];
        if (!isFinite(p)) continue;  // a damaged face's: never near any point
        cells_.push_back(
            {cellKey(cellCoord(p.x, spacing), cellCoord(p.y, spacing), cellCoord(p.z, spacing)), uint32_t(i)});
    }
    std::sort(cells_.begin(), cells_.end());
}

Vec3 BounceSamples::valueAt(const Vec3& point, const Vec3& normal) const {
    if (cells_.empty() || !isFinite(point)) return Vec3();
    const int64_t cx = cellCoord(point.x, spacing), cy = cellCoord(point.y, spacing), cz = cellCoord(point.z, spacing);
    // The samples of the same plane within reach, weighted by nearness.
    Vec3 sum;
    float weights = 0.0f;
    const float reach = spacing * 1.5f;
    for (int64_t x = cx - 1; x <= cx + 1; ++x)
        for (int64_t y = cy - 1; y <= cy + 1; ++y)
            for (int64_t z = cz - 1; z <= cz + 1; ++z) {
                const uint64_t key = cellKey(x, y, z);
                auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(key, uint32_t(0)));
                for (; it != cells_.end() && it->first == key; ++it) {
                    const uint32_t i = it->second;
                    if (dot(normals_[i], normal) < 0.99f) continue;
                    const Vec3 v = point - points_[i];
                    if (std::fabs(dot(v, normal)) > 1.0f) continue;
                    const float w = 1.0f - length(v) / reach;
                    if (!(w > 0.0f)) continue;
                    sum = sum + values_[i] * w;
                    weights += w;
                }
            }
    return weights > 0.0f ? sum * (1.0f / weights) : Vec3();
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

// The pieces of the solid faces, and where each caster polygon's pieces
// begin, so that a gathering ray finds those of the face it meets.
struct BouncePieces {
    std::vector<BouncePatch> patches;
    std::vector<uint32_t> firstPatch;  // per caster polygon, and the end
    // A face of many pieces also has them by the cell of their centre on
    // two axes of its plane, so that a ray meeting it looks at those
    // around the point alone rather than at all of them.
    struct Cells {
        int u = 0, v = 1;  // the axes
        float spacing = 128.0f;
        std::vector<std::pair<std::pair<int64_t, int64_t>, uint32_t>> pieces;  // sorted
    };
    std::vector<int32_t> cellsOfFace;  // per caster polygon: its entry of `cells`, or -1
    std::vector<Cells> cells;
};

// A face with more pieces than this looks them up by their cells.
constexpr uint32_t kCelledPieces = 32;

float axisCoord(const Vec3& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); }

// The cell of a point on a face's plane, on the axes of `cells`.
std::pair<int64_t, int64_t> pieceCell(const BouncePieces::Cells& cells, const Vec3& p) {
    return {cellCoord(axisCoord(p, cells.u), cells.spacing), cellCoord(axisCoord(p, cells.v), cells.spacing)};
}

// The cells of the pieces of face `f`, once they are all made.
void addCells(BouncePieces& out, size_t f, const Vec3& normal, float spacing) {
    const uint32_t first = out.firstPatch[f], end = uint32_t(out.patches.size());
    if (end - first <= kCelledPieces) return;
    BouncePieces::Cells cells;
    const float an[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
    const int drop = an[0] >= an[1] && an[0] >= an[2] ? 0 : (an[1] >= an[2] ? 1 : 2);
    cells.u = drop == 0 ? 1 : 0;
    cells.v = drop == 2 ? 1 : 2;
    cells.spacing = spacing;
    for (uint32_t k = first; k < end; ++k) cells.pieces.push_back({pieceCell(cells, out.patches[k].point), k});
    std::sort(cells.pieces.begin(), cells.pieces.end());
    out.cellsOfFace[f] = int32_t(out.cells.size());
    out.cells.push_back(std::move(cells));
}

// The average colour of each texture, 0-255 per channel.
std::vector<Vec3> averageColours(const std::vector<Texture>& textures) {
    std::vector<Vec3> colours;
    colours.reserve(textures.size());
    for (const Texture& t : textures) colours.push_back(averageColour(t));
    return colours;
}

// The size of the pieces: 128 units, or larger (doubled while the faces
// and 128-unit pieces would pass 16384) where gathering at them all would
// take long.
float bounceSpacing(const Scene& casterScene) {
    double area = 0.0;
    for (const Polygon& polygon : casterScene.polygons) {
        if (!polygon.solid || polygon.material.sky) continue;
        for (size_t k = 2; k < polygon.vertices.size(); ++k)
            area += 0.5 * double(length(cross(polygon.vertices[k - 1] - polygon.vertices[0],
                                              polygon.vertices[k] - polygon.vertices[0])));
    }
    // A face whose area is no number (corners so far apart that it
    // overflows) counts as larger than any: its pieces grow the most.
    if (!(area <= std::numeric_limits<double>::max())) area = std::numeric_limits<double>::infinity();
    float spacing = 128.0f;
    const size_t faces = casterScene.polygons.size();
    while (spacing < 65536.0f && double(faces) + area / (double(spacing) * double(spacing)) > 16384.0) spacing *= 2.0f;
    return spacing;
}

// The spacing x spacing pieces of the solid faces of `casterScene`, each
// with the reflectivity of its texture: grey, moved towards the texture's
// average colour (of `colours`) by `mix`.
BouncePieces bouncePieces(const Scene& casterScene, const std::vector<Vec3>& colours, float mix, float spacing) {
    BouncePieces out;
    std::vector<BouncePatch>& patches = out.patches;
    std::vector<uint32_t>& firstPatch = out.firstPatch;
    firstPatch.assign(casterScene.polygons.size() + 1, 0);
    out.cellsOfFace.assign(casterScene.polygons.size(), -1);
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
        addCells(out, f, polygon.normal, spacing);
    }
    firstPatch.back() = uint32_t(patches.size());
    return out;
}

// What a piece emits: the direct light it receives, never below its local
// minimum light nor 0, times its reflectivity and its area.
void emitAt(const FullLighting& lighting, const Scene& casterScene, const FullLightRays& rays, size_t i,
            BouncePatch& p) {
    // Fixed seeds: the same set-up on every run and thread count.
    seedRandomForPixel(uint64_t(i));
    Dirt dirt(*lighting.level, casterScene, p.point, p.normal, 0);
    const FullDirectLight d = directLight(lighting, casterScene, p.point, p.normal, rays, dirt, kPointBudget, nullptr);
    Vec3 received = d.positive + d.negative;
    received = Vec3(std::max(received.x, d.localMin.x), std::max(received.y, d.localMin.y),
                    std::max(received.z, d.localMin.z));
    received = Vec3(std::max(received.x, 0.0f), std::max(received.y, 0.0f), std::max(received.z, 0.0f));
    p.emitted =
        Vec3(received.x * p.reflectivity.x, received.y * p.reflectivity.y, received.z * p.reflectivity.z) * p.area;
}

// What the pieces emit, each of them or those of `only` (indices of `patches`).
void emitDirectLight(const FullLighting& lighting, const Scene& casterScene, const FullLightRays& rays,
                     std::vector<BouncePatch>& patches, const std::vector<uint32_t>* only = nullptr) {
    const size_t count = only ? only->size() : patches.size();
    const SpreadOrder order(count);
    inPieces(count, 64, 16, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const size_t i = only ? (*only)[order[k]] : order[k];
            emitAt(lighting, casterScene, rays, i, patches[i]);
        }
    });
}

// What a ray meeting caster polygon `face` at `point` gathers: the light
// its pieces send out per unit of area, blended by nearness to them.
Vec3 radianceAt(const BouncePieces& pieces, float reach, int32_t face, const Vec3& point) {
    Vec3 sum;
    float weights = 0.0f;
    const auto add = [&](uint32_t k) {
        const BouncePatch& e = pieces.patches[k];
        const float w = 1.0f - length(point - e.point) / reach;
        if (!(w > 0.0f) || !(e.area > 0.0f)) return;
        sum = sum + e.emitted * (w / e.area);
        weights += w;
    };
    const int32_t celled = pieces.cellsOfFace[size_t(face)];
    if (celled < 0) {
        for (uint32_t k = pieces.firstPatch[size_t(face)]; k < pieces.firstPatch[size_t(face) + 1]; ++k) add(k);
    } else {
        // Within reach (1.5 cells) on the plane means within two cells on
        // each axis; the pieces in their order, so the sum is the same.
        const BouncePieces::Cells& cells = pieces.cells[size_t(celled)];
        const auto [cu, cv] = pieceCell(cells, point);
        // Kept per thread: a ray may meet such a face many times a second.
        thread_local std::vector<uint32_t> near;
        near.clear();
        for (int64_t u = cu - 2; u <= cu + 2; ++u) {
            auto it = std::lower_bound(cells.pieces.begin(), cells.pieces.end(),
                                       std::make_pair(std::make_pair(u, cv - 2), uint32_t(0)));
            for (; it != cells.pieces.end() && it->first.first == u && it->first.second <= cv + 2; ++it)
                near.push_back(it->second);
        }
        std::sort(near.begin(), near.end());
        for (const uint32_t k : near) add(k);
    }
    return weights > 0.0f ? sum * (1.0f / weights) : Vec3();
}

// A gathering ray's direction over the hemisphere of `normal`, by the cosine.
Vec3 gatherDirection(const Vec3& normal, const Vec3& t, const Vec3& b) {
    const float u = draw(), phi = draw() * kTurn;
    const float radius = std::sqrt(u);
    return normalized(t * (radius * std::cos(phi)) + b * (radius * std::sin(phi)) +
                      normal * std::sqrt(std::max(0.0f, 1.0f - u)));
}

// Pieces nearer than 128 units count as at 128.
float nearWeight(float distance) { return std::min(1.0f, (distance * distance) / (128.0f * 128.0f)); }

// What each piece gathers of what the others emit in bounce `round`, times
// 0.5 x `bounceScale`. Gathered by rays, cosine-distributed over each
// piece's hemisphere: the sum over the pieces of E cos cos / max(d, 128)^2
// is the integral of the radiance times the cosine over the solid angle,
// pi times its mean over such rays, nearer than 128 units scaled by
// (d / 128)^2.
std::vector<Vec3> gatherBounce(const Scene& casterScene, const BouncePieces& pieces, float bounceScale,
                               float spacing, int round) {
    const std::vector<BouncePatch>& patches = pieces.patches;
    const float reach = spacing * 1.5f;
    constexpr int kGatherRays = 128;
    const float scale = 0.5f * bounceScale * 3.14159265f / float(kGatherRays);
    std::vector<Vec3> gathered(patches.size());
    const SpreadOrder order(patches.size());
    inPieces(patches.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const size_t i = order[k];
            const BouncePatch& r = patches[i];
            seedRandomForPixel(uint64_t(patches.size()) * uint64_t(round + 1) + uint64_t(i));
            Vec3 t, b;
            tangents(r.normal, t, b);
            Ray ray;
            ray.origin = r.point;
            Vec3 sum;
            for (int n = 0; n < kGatherRays; ++n) {
                ray.direction = gatherDirection(r.normal, t, b);
                HitInfo hit;
                const int index = casterScene.nearestHit(ray, kSunDistance, &hit);
                if (index < 0 || casterScene.polygons[size_t(index)].material.sky) continue;
                sum = sum + radianceAt(pieces, reach, index, hit.point) * nearWeight(hit.distance);
            }
            gathered[i] = sum * scale;
        }
    });
    return gathered;
}

// The lighting whose direct light the faces re-emit: styled lights bounce
// only when the level asks for it, so the faces then emit the light of the
// others, set up in `steady`.
const FullLighting& emittedLighting(const Scene& scene, const FullLighting& lighting, FullLighting& steady) {
    const LevelLights& level = *lighting.level;
    bool styled = false;
    for (const LightSource& light : level.lights) styled = styled || light.style != 0;
    if (!styled || level.bounceStyled) return lighting;
    auto lights = std::make_shared<LevelLights>(level);
    lights->lights.clear();
    for (const LightSource& light : level.lights)
        if (light.style == 0) lights->lights.push_back(light);
    prepareFullLighting(lights, scene.polygons, scene.textures, steady);
    return steady;
}

// The pieces of the solid faces, without their light yet; false for a
// level with too many of them.
bool levelPieces(const Scene& scene, const Scene& casterScene, const LevelLights& level, BouncePieces& pieces,
                float& spacing) {
    const std::vector<Vec3> colours = averageColours(scene.textures);
    spacing = bounceSpacing(casterScene);
    pieces = bouncePieces(casterScene, colours, level.bounceColourScale, spacing);
    // Only a damaged or made-up level has this many faces: it goes without.
    return pieces.patches.size() <= 65536;
}

}  // namespace

int bounceCount(const LevelLights& level) {
    if (!(level.bounce > 0.0f)) return 0;
    return int(std::max(1.0f, std::min(float(kMaxBounces), std::floor(level.bounce))));
}

void addBounce(const Scene& scene, const Scene& casterScene, const FullLightRays& rays, FullLighting& out) {
    const LevelLights& level = *out.level;
    const int count = bounceCount(level);
    if (count == 0) return;
    BouncePieces pieces;
    float spacing = 128.0f;
    const bool pieced = levelPieces(scene, casterScene, level, pieces, spacing);
    out.bounce.spacing = spacing;
    if (!pieced) return;
    {
        FullLighting steady;
        emitDirectLight(emittedLighting(scene, out, steady), casterScene, rays, pieces.patches);
    }
    // Each bounce re-emits what the one before brought; it ends early once
    // a bounce brings less than any displayed step.
    std::vector<Vec3> total(pieces.patches.size());
    for (int k = 0; k < count; ++k) {
        const std::vector<Vec3> gathered = gatherBounce(casterScene, pieces, level.bounceScale, spacing, k);
        float largest = 0.0f;
        for (size_t i = 0; i < gathered.size(); ++i) {
            total[i] = total[i] + gathered[i];
            largest = std::max(largest, maxChannel(gathered[i]));
            BouncePatch& p = pieces.patches[i];
            p.emitted = Vec3(gathered[i].x * p.reflectivity.x, gathered[i].y * p.reflectivity.y,
                             gathered[i].z * p.reflectivity.z) *
                        p.area;
        }
        if (!(largest >= out.cutoff)) break;
    }
    for (size_t i = 0; i < pieces.patches.size(); ++i)
        out.bounce.add(pieces.patches[i].point, pieces.patches[i].normal, total[i]);
    out.bounce.finish();
}

std::vector<Vec3> firstBounceAt(const Scene& scene, const Scene& casterScene, const FullLightRays& rays,
                                const FullLighting& lighting, const std::vector<Vec3>& points,
                                const std::vector<Vec3>& normals) {
    BouncePieces pieces;
    float spacing = 128.0f;
    if (!levelPieces(scene, casterScene, *lighting.level, pieces, spacing)) return std::vector<Vec3>(points.size());
    // The rays first: only the pieces of the faces they meet need their light.
    constexpr int kRays = 64;
    struct Hit {
        int32_t face = -1;
        float near = 0.0f;
        Vec3 point;
    };
    std::vector<Hit> hits(points.size() * kRays);
    const SpreadOrder order(points.size());
    inPieces(points.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const size_t i = order[k];
            seedRandomForPixel(uint64_t(i));
            Vec3 t, b;
            tangents(normals[i], t, b);
            Ray ray;
            ray.origin = points[i];
            for (int r = 0; r < kRays; ++r) {
                ray.direction = gatherDirection(normals[i], t, b);
                HitInfo hit;
                const int index = casterScene.nearestHit(ray, kSunDistance, &hit);
                if (index < 0 || casterScene.polygons[size_t(index)].material.sky) continue;
                hits[i * kRays + size_t(r)] = Hit{index, nearWeight(hit.distance), hit.point};
            }
        }
    });
    std::vector<uint8_t> met(casterScene.polygons.size(), 0);
    for (const Hit& h : hits)
        if (h.face >= 0) met[size_t(h.face)] = 1;
    std::vector<uint32_t> needed;
    for (size_t f = 0; f < met.size(); ++f)
        if (met[f])
            for (uint32_t k = pieces.firstPatch[f]; k < pieces.firstPatch[f + 1]; ++k) needed.push_back(k);
    {
        FullLighting steady;
        emitDirectLight(emittedLighting(scene, lighting, steady), casterScene, rays, pieces.patches, &needed);
    }
    const float reach = spacing * 1.5f;
    const float scale = 0.5f * 3.14159265f / float(kRays);
    std::vector<Vec3> gathered(points.size());
    inPieces(points.size(), 16, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Vec3 sum;
            for (size_t r = 0; r < size_t(kRays); ++r) {
                const Hit& h = hits[i * kRays + r];
                if (h.face >= 0) sum = sum + radianceAt(pieces, reach, h.face, h.point) * h.near;
            }
            gathered[i] = sum * scale;
        }
    });
    return gathered;
}

}  // namespace levelray
