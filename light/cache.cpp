#include "light/cache.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "geometry/samplers.h"
#include "util/hash.h"
#include "util/serial.h"

namespace levelray {

namespace {

// Grid spacing: the power of two of level units nearest below this many
// pixels where the face is met, within 0.5 and 8 units, half a luxel of the
// compiler's lightmaps. Finer grids pay for more points than the pixels
// they spare; coarser ones leave more pixels at shadow edges to trace
// their own rays, and blend the falloff over longer spans.
constexpr float kPixelsPerCell = 12.0f;
// Pictures larger than this many pixels get proportionally larger cells,
// so that the points they keep stay within the budget below.
constexpr double kPixelsAtFinestCells = 24.0e6;
constexpr int kFinestLevel = -1;
constexpr int kCoarsestLevel = 3;
// Grid points are kept in tiles of 4 x 4, made as pixels first need them.
constexpr int kTileSide = 4;
// What the kept points may take; past it, points are computed and not kept.
constexpr size_t kMemoryBudget = size_t(256) << 20;
constexpr size_t kShardCount = 64;
constexpr size_t kThreadSlots = 64;

int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// A polygon's grid: across its plane along u and v, from its lowest corner.
struct FullLightCache::Frame {
    Vec3 base;  // the polygon's first vertex
    Vec3 u, v;
    float minU = 0.0f, minV = 0.0f;
    float sizeU = 0.0f, sizeV = 0.0f;  // the polygon's extent along u and v
    bool valid = false;
};

struct FullLightCache::TileKey {
    uint32_t polygon;
    int32_t level;  // the spacing's power of two, times 2, plus 1 for the back of the polygon
    int32_t ti, tj;
    bool operator==(const TileKey& o) const {
        return polygon == o.polygon && level == o.level && ti == o.ti && tj == o.tj;
    }
    uint64_t hash() const {
        return util::mix64((uint64_t(polygon) << 32 | uint32_t(level)) ^
                           util::mix64(uint64_t(uint32_t(ti)) << 32 | uint32_t(tj)));
    }
};

struct FullLightCache::Tile {
    struct Point {
        // 0: not yet; 1: being kept by some thread; 2: `sample` holds it.
        std::atomic<uint32_t> state{0};
        FullLightSample sample;
    };
    Point points[kTileSide * kTileSide];
};

struct FullLightCache::Shards {
    struct Hash {
        size_t operator()(const TileKey& k) const { return size_t(k.hash()); }
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<TileKey, std::unique_ptr<Tile>, Hash> tiles;
    };
    Shard shard[kShardCount];
};

FullLightCache::FullLightCache(const Scene& visibleScene, const Scene& casterScene, const Camera& camera,
                               int32_t width, int32_t height, const FullLightRays& rays)
    : visible_(visibleScene),
      casters_(casterScene),
      lighting_(*casterScene.fullLighting),
      rays_(rays),
      orthographic_(camera.orthographic),
      pixelSize_(2.0f * camera.rightScale / float(width > 0 ? width : 1)),
      pixelsPerCell_(kPixelsPerCell *
                     float(std::max(1.0, std::sqrt(double(std::max(width, 1)) * double(std::max(height, 1)) /
                                                   kPixelsAtFinestCells)))),
      serial_(util::newSerial()),
      shards_(new Shards) {
    frames_.resize(visibleScene.polygons.size());
    for (size_t p = 0; p < frames_.size(); ++p) {
        const Polygon& polygon = visibleScene.polygons[p];
        Frame& f = frames_[p];
        if (polygon.vertices.size() < 3) continue;
        f.base = polygon.vertices[0];
        // Along the polygon's longest edge: a sliver's grid runs along it.
        float longest = 0.0f;
        for (size_t k = 0; k < polygon.vertices.size(); ++k) {
            const Vec3 e = polygon.vertices[(k + 1) % polygon.vertices.size()] - polygon.vertices[k];
            const float l = length(e);
            if (l > longest) {
                longest = l;
                f.u = e * (1.0f / l);
            }
        }
        f.v = cross(polygon.normal, f.u);
        const float vl = length(f.v);
        if (!(longest > 1e-3f) || !(vl > 0.5f)) continue;
        f.v = f.v * (1.0f / vl);
        f.minU = f.minV = INFINITY;
        float maxU = -INFINITY, maxV = -INFINITY;
        for (const Vec3& q : polygon.vertices) {
            f.minU = std::min(f.minU, dot(q - f.base, f.u));
            f.minV = std::min(f.minV, dot(q - f.base, f.v));
            maxU = std::max(maxU, dot(q - f.base, f.u));
            maxV = std::max(maxV, dot(q - f.base, f.v));
        }
        f.sizeU = maxU - f.minU;
        f.sizeV = maxV - f.minV;
        f.valid = std::isfinite(f.minU) && std::isfinite(f.minV) && isFinite(f.u) && isFinite(f.v);
    }
}

FullLightCache::~FullLightCache() = default;

size_t FullLightCache::keptPoints() const { return kept_.load(std::memory_order_relaxed); }

FullLightCache::Tile* FullLightCache::tileFor(const TileKey& key) const {
    // Each thread remembers the tiles it met last: most pixels need the
    // tiles of the pixel before.
    struct Slots {
        uint64_t owner = 0;
        TileKey keys[kThreadSlots];
        Tile* tiles[kThreadSlots];
    };
    thread_local Slots slots;
    if (slots.owner != serial_) {
        slots.owner = serial_;
        for (Tile*& t : slots.tiles) t = nullptr;
    }
    const uint64_t h = key.hash();
    const size_t slot = size_t(h % kThreadSlots);
    if (slots.tiles[slot] && slots.keys[slot] == key) return slots.tiles[slot];
    Shards::Shard& shard = shards_->shard[(h / kThreadSlots) % kShardCount];
    Tile* tile = nullptr;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.tiles.find(key);
        if (found != shard.tiles.end()) {
            tile = found->second.get();
        } else if (bytes_.load(std::memory_order_relaxed) + sizeof(Tile) + 64 <= kMemoryBudget) {
            bytes_.fetch_add(sizeof(Tile) + 64, std::memory_order_relaxed);
            tile = (shard.tiles[key] = std::unique_ptr<Tile>(new Tile)).get();
        }
    }
    if (tile) {
        slots.keys[slot] = key;
        slots.tiles[slot] = tile;
    }
    return tile;
}

namespace {

// Where grid point (a, b) of the polygon's plane takes its light: itself
// when it lies inside, else the nearest point a quarter unit inside every
// edge; for a polygon narrower than two spacings, a quarter of its width
// inside. A point on an edge sits in the crease beside the wall next to
// it, where the occlusion and the rays of a sun differ from the face's,
// and all of a sliver's points would.
Vec3 pointOnPolygon(const Polygon& polygon, const Vec3& base, const Vec3& u, const Vec3& v, float a, float b,
                    float spacing) {
    const size_t n = polygon.vertices.size();
    thread_local std::vector<float> pa, pb, na, nb;
    pa.resize(n);
    pb.resize(n);
    na.resize(n);
    nb.resize(n);
    float area = 0.0f;
    for (size_t k = 0; k < n; ++k) {
        pa[k] = dot(polygon.vertices[k] - base, u);
        pb[k] = dot(polygon.vertices[k] - base, v);
    }
    for (size_t k = 0; k < n; ++k) {
        const size_t m = (k + 1) % n;
        area += pa[k] * pb[m] - pa[m] * pb[k];
    }
    const float turn = area >= 0.0f ? 1.0f : -1.0f;
    // The inward normal of each edge, and the polygon's least width across them.
    float width = INFINITY;
    for (size_t k = 0; k < n; ++k) {
        const size_t m = (k + 1) % n;
        const float ea = pa[m] - pa[k], eb = pb[m] - pb[k];
        const float l = std::sqrt(ea * ea + eb * eb);
        na[k] = l > 0.0f ? -eb * turn / l : 0.0f;
        nb[k] = l > 0.0f ? ea * turn / l : 0.0f;
        if (!(l > 0.0f)) continue;
        float across = 0.0f;
        for (size_t j = 0; j < n; ++j) across = std::max(across, (pa[j] - pa[k]) * na[k] + (pb[j] - pb[k]) * nb[k]);
        width = std::min(width, across);
    }
    if (!std::isfinite(width)) width = 0.0f;
    const float inset = width < 2.0f * spacing ? 0.25f * width : 0.25f;
    // Pushed in past each edge in turn; for a convex polygon a few rounds
    // settle on a point inside them all.
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        for (size_t k = 0; k < n; ++k) {
            const float depth = (a - pa[k]) * na[k] + (b - pb[k]) * nb[k];
            if (!(depth < inset)) continue;
            a += na[k] * (inset - depth);
            b += nb[k] * (inset - depth);
            moved = true;
        }
        if (!moved) break;
    }
    return base + u * a + v * b;
}

}  // namespace

const FullLightSample& FullLightCache::sampleAt(const TileKey& key, int32_t i, int32_t j,
                                                FullLightSample& scratch) const {
    Tile* tile = tileFor(key);
    Tile::Point* point = nullptr;
    if (tile) {
        const int32_t li = i - key.ti * kTileSide, lj = j - key.tj * kTileSide;
        point = &tile->points[lj * kTileSide + li];
        if (point->state.load(std::memory_order_acquire) == 2) return point->sample;
    }
    const Polygon& polygon = visible_.polygons[key.polygon];
    const Frame& f = frames_[key.polygon];
    const float spacing = std::ldexp(1.0f, key.level >> 1);
    const bool back = key.level & 1;
    const Vec3 at =
        pointOnPolygon(polygon, f.base, f.u, f.v, f.minU + float(i) * spacing, f.minV + float(j) * spacing, spacing);
    const Vec3 normal = back ? -polygon.normal : polygon.normal;
    {
        RandomScope draws(util::mix64(key.hash() ^ util::mix64(uint64_t(uint32_t(i)) << 32 | uint32_t(j))));
        scratch = fullLightSample(lighting_, casters_, at, normal, rays_, lighting_.level->model(polygon.lightModel));
    }
    scratch.entries.shrink_to_fit();
    const size_t bytes = scratch.entries.capacity() * sizeof(FullLightEntry);
    if (point && bytes_.load(std::memory_order_relaxed) + bytes <= kMemoryBudget) {
        uint32_t expected = 0;
        if (point->state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            bytes_.fetch_add(bytes, std::memory_order_relaxed);
            point->sample = std::move(scratch);
            point->state.store(2, std::memory_order_release);
            kept_.fetch_add(1, std::memory_order_relaxed);
            return point->sample;
        }
    }
    return scratch;
}

bool FullLightCache::traceEdgeLights(const FullLightSample* const corner[4], FullDirectLight parts[4],
                                     const HitInfo& hit, float dirt, FullDirectLight& own) const {
    // The lights some of the four points do not see and others do: only
    // they are traced here, taken out of the points' light; the rest is
    // blended. The points' entries are in the order of their sources: one
    // walk over the four.
    thread_local std::vector<uint32_t> edge;
    edge.clear();
    size_t at[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
        if (!corner[c]->complete) return false;
    for (;;) {
        uint32_t source = UINT32_MAX;
        for (int c = 0; c < 4; ++c)
            if (at[c] < corner[c]->entries.size()) source = std::min(source, corner[c]->entries[at[c]].source);
        if (source == UINT32_MAX) break;
        const FullLightEntry* entry[4] = {nullptr, nullptr, nullptr, nullptr};
        int darkAt = 0;
        for (int c = 0; c < 4; ++c) {
            if (at[c] >= corner[c]->entries.size() || corner[c]->entries[at[c]].source != source) continue;
            const FullLightEntry& e = corner[c]->entries[at[c]++];
            entry[c] = &e;
            if (e.kind == FullLightEntry::darkMinimum) return false;  // a minimum is no sum to take apart
            if (e.kind == FullLightEntry::dark) darkAt |= 1 << c;
        }
        if (darkAt == 0 || darkAt == 15) continue;  // agreed on: blended
        edge.push_back(source);
        const bool isLight = source < lighting_.lights.size();
        if (!isLight && source - lighting_.lights.size() >= lighting_.level->suns.size()) return false;
        const bool darkening = isLight && lighting_.lights[source].light < 0.0f;
        const Vec3& colour =
            isLight ? lighting_.lights[source].colour : lighting_.level->suns[source - lighting_.lights.size()].colour;
        for (int c = 0; c < 4; ++c) {
            if (!entry[c] || entry[c]->kind != FullLightEntry::added) continue;
            const Vec3 value = colour * entry[c]->amount;
            if (darkening)
                parts[c].negative = parts[c].negative - value;
            else
                parts[c].positive = parts[c].positive - value;
        }
    }
    return addFullLightShares(lighting_, casters_, hit.point, hit.normal, edge, dirt, own);
}

Vec3 FullLightCache::valueAt(size_t polygonIndex, const HitInfo& hit) const {
    const Polygon& polygon = visible_.polygons[polygonIndex];
    const Frame& f = frames_[polygonIndex];
    const FaceKeys face{lighting_.faceMinimum(polygon.material.textureIndex),
                        lighting_.level->model(polygon.lightModel)};
    const float size = orthographic_ ? pixelSize_ : pixelSize_ * hit.distance;
    const float a = dot(hit.point - f.base, f.u) - f.minU, b = dot(hit.point - f.base, f.v) - f.minV;
    // Grid coordinates beyond these are a damaged level's; it is lit point by point.
    constexpr float kFarthest = 1.0e8f;
    if (!f.valid || !(size > 0.0f) || !(std::fabs(a) < kFarthest) || !(std::fabs(b) < kFarthest))
        return fullLightValue(lighting_, casters_, hit.point, hit.normal, rays_, face);
    int level = std::isfinite(size) ? int(std::floor(std::log2(size * pixelsPerCell_))) : kCoarsestLevel;
    level = std::max(kFinestLevel, std::min(kCoarsestLevel, level));
    const float spacing = std::ldexp(1.0f, level);
    // A polygon smaller than half a cell covers fewer pixels than its
    // grid points would cost.
    if (f.sizeU < 0.5f * spacing && f.sizeV < 0.5f * spacing)
        return fullLightValue(lighting_, casters_, hit.point, hit.normal, rays_, face);
    const float ga = a / spacing, gb = b / spacing;
    if (!(std::fabs(ga) < 1.0e9f) || !(std::fabs(gb) < 1.0e9f))
        return fullLightValue(lighting_, casters_, hit.point, hit.normal, rays_, face);
    const float fa = std::floor(ga), fb = std::floor(gb);
    const int32_t i0 = int32_t(fa), j0 = int32_t(fb);
    const float ta = ga - fa, tb = gb - fb;
    const bool back = dot(hit.normal, polygon.normal) < 0.0f;

    FullLightSample scratch[4];
    const FullLightSample* corner[4];
    for (int c = 0; c < 4; ++c) {
        const int32_t i = i0 + (c & 1), j = j0 + (c >> 1);
        const TileKey key{uint32_t(polygonIndex), level * 2 + (back ? 1 : 0), floorDiv(i, kTileSide),
                          floorDiv(j, kTileSide)};
        corner[c] = &sampleAt(key, i, j, scratch[c]);
    }
    const float w[4] = {(1.0f - ta) * (1.0f - tb), ta * (1.0f - tb), (1.0f - ta) * tb, ta * tb};
    const float dirt =
        corner[0]->dirt * w[0] + corner[1]->dirt * w[1] + corner[2]->dirt * w[2] + corner[3]->dirt * w[3];
    const bool sameShadows = corner[0]->shadows == corner[1]->shadows && corner[0]->shadows == corner[2]->shadows &&
                             corner[0]->shadows == corner[3]->shadows;
    // The direct light blended, then finished here: the minimum light and
    // the limit at 255 bend the value, which a blend would round off.
    FullDirectLight parts[4];
    for (int c = 0; c < 4; ++c) parts[c] = corner[c]->direct;
    FullDirectLight direct;
    if (!sameShadows && !traceEdgeLights(corner, parts, hit, dirt, direct))
        return fullLightValueWithDirt(lighting_, casters_, hit.point, hit.normal, rays_, dirt, face);
    for (int c = 0; c < 4; ++c) {
        direct.positive = direct.positive + parts[c].positive * w[c];
        direct.negative = direct.negative + parts[c].negative * w[c];
        direct.localMin = direct.localMin + parts[c].localMin * w[c];
    }
    return finishFullLight(lighting_, direct, hit.point, hit.normal, dirt, face);
}

}  // namespace levelray
