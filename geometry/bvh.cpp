#include "geometry/bvh.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geometry/polygon_hit.h"

#if (defined(__SSE__) || defined(_M_X64)) && !defined(LEVELRAY_BVH_SCALAR)
#include <immintrin.h>
#define LEVELRAY_BVH_SSE 1
#endif

namespace levelray {

// The traversal. Why it answers exactly as the linear routines do is told in
// geometry/bvh_build.cpp: every polygon a ray may meet is either in a box
// the ray enters or tested by every query, and each is tested with
// hitPolygon, the linear routines' own test.

namespace {

constexpr float kDirectionLimit = 1e6f;

// What the texel test of a face needs: the faces' fence marks and the polygons.
struct Fences {
    const Bvh::Face* faces;
    const uint8_t* marks;
    const Polygon* polygons;
};

// The texel test of a face, as the linear routines make it of its polygon:
// only a fence lets rays through.
struct FaceTexels {
    const Bvh::Face& face;
    const Fences& fences;

    bool operator()(const Vec3& point) const {
        if (!fences.marks[&face - fences.faces]) return false;
        const Polygon& polygon = fences.polygons[face.index];
        return passesThrough(*polygon.seeThrough, polygon.material, point);
    }
};

// The nearest accepted polygon, ties to the lowest index, as the linear
// visit keeps it whatever order the polygons come in.
struct Nearest {
    float bound;  // the distance of the best so far, or the query's limit
    int32_t index = std::numeric_limits<int32_t>::max();
    const EdgePlane* edges;
    Fences fences;
    Vec3 origin;
    Vec3 direction;

    bool test(const Bvh::Face& f) {
        float d;
        if (hitPolygon(f.point, f.normal, edges + f.edgeBegin, f.edgeCount, origin, direction, bound, d,
                       FaceTexels{f, fences}) &&
            !(d == bound && f.index > index)) {
            bound = d;
            index = f.index;
        }
        return false;  // every candidate must be seen
    }
};

// Any accepted polygon: the linear occlusion test is true exactly then.
struct AnyHit {
    float bound;
    const EdgePlane* edges;
    Fences fences;
    Vec3 origin;
    Vec3 direction;
    const Bvh::Face* blocker = nullptr;  // the face that was accepted

    bool test(const Bvh::Face& f) {
        float d;
        if (!hitPolygon(f.point, f.normal, edges + f.edgeBegin, f.edgeCount, origin, direction, bound, d,
                        FaceTexels{f, fences}))
            return false;
        blocker = &f;
        return true;
    }
};

// The face that last blocked a ray of this thread, tried first: neighbouring
// shadow rays are mostly blocked by the same one. Whether some polygon blocks
// does not depend on the order of the tests, so no verdict changes.
struct LastBlocker {
    const void* layout = nullptr;  // whose face it is
    uint32_t face = 0;
};
thread_local LastBlocker lastBlocker;

}  // namespace

bool Bvh::usable(const Ray& ray, float maxDistance) const {
    if (layout_.linearOnly || std::isnan(maxDistance)) return false;
    return withinMagnitude(ray.origin, layout_.originLimit) && withinMagnitude(ray.direction, kDirectionLimit);
}

Bvh::Slab::Slab(const Ray& ray) {
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int a = 0; a < 3; ++a) {
        origin[a] = o[a];
        inv[a] = 1.0f / d[a];
        const bool negative = std::signbit(inv[a]);
        nearRow[a] = negative ? a + 3 : a;
        farRow[a] = negative ? a : a + 3;
    }
}

namespace {

// Four lanes from `lane` on; _mm_max_ps(a, b) and _mm_min_ps(a, b) return b
// when a is not a number, as the scalar comparisons do.
unsigned fourLanes(const Bvh::Slab& slab, const Bvh::Node& node, int lane, float maxT, float tNear[]) {
#ifdef LEVELRAY_BVH_SSE
    __m128 tn = _mm_setzero_ps(), tf = _mm_set1_ps(maxT);
    for (int a = 0; a < 3; ++a) {
        const __m128 o = _mm_set1_ps(slab.origin[a]), r = _mm_set1_ps(slab.inv[a]);
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.box[slab.nearRow[a]] + lane), o), r);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.box[slab.farRow[a]] + lane), o), r);
        tn = _mm_max_ps(t0, tn);
        tf = _mm_min_ps(t1, tf);
    }
    _mm_storeu_ps(tNear + lane, tn);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(tn, tf)));
#else
    unsigned mask = 0;
    for (int l = 0; l < 4; ++l) {
        float tn = 0.0f, tf = maxT;
        for (int a = 0; a < 3; ++a) {
            const float t0 = (node.box[slab.nearRow[a]][lane + l] - slab.origin[a]) * slab.inv[a];
            const float t1 = (node.box[slab.farRow[a]][lane + l] - slab.origin[a]) * slab.inv[a];
            tn = t0 > tn ? t0 : tn;
            tf = t1 < tf ? t1 : tf;
        }
        tNear[lane + l] = tn;
        if (tn <= tf) mask |= 1u << l;
    }
    return mask;
#endif
}

struct HalvesHits {
    static unsigned hits(const Bvh::Slab& slab, const Bvh::Node& node, float maxT, float tNear[Bvh::kWidth]) {
        return fourLanes(slab, node, 0, maxT, tNear) | fourLanes(slab, node, 4, maxT, tNear) << 4;
    }
};

#ifdef LEVELRAY_BVH_SSE
struct Avx2Hits {
    __attribute__((target("avx2"))) static unsigned hits(const Bvh::Slab& slab, const Bvh::Node& node, float maxT,
                                                        float tNear[Bvh::kWidth]) {
        __m256 tn = _mm256_setzero_ps(), tf = _mm256_set1_ps(maxT);
        for (int a = 0; a < 3; ++a) {
            const __m256 o = _mm256_set1_ps(slab.origin[a]), r = _mm256_set1_ps(slab.inv[a]);
            const __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(node.box[slab.nearRow[a]]), o), r);
            const __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(node.box[slab.farRow[a]]), o), r);
            tn = _mm256_max_ps(t0, tn);
            tf = _mm256_min_ps(t1, tf);
        }
        _mm256_storeu_ps(tNear, tn);
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(tn, tf, _CMP_LE_OQ)));
    }
};

const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

unsigned Bvh::Slab::hits(const Node& node, float maxT, float tNear[kWidth]) const {
#ifdef LEVELRAY_BVH_SSE
    if (haveAvx2) return Avx2Hits::hits(*this, node, maxT, tNear);
#endif
    return HalvesHits::hits(*this, node, maxT, tNear);
}

unsigned Bvh::Slab::hitsInHalves(const Node& node, float maxT, float tNear[kWidth]) const {
    return HalvesHits::hits(*this, node, maxT, tNear);
}

template <bool kNearFirst, typename Hits, typename Query>
inline __attribute__((always_inline)) bool Bvh::visit(const Ray& ray, Query& query) const {
    const std::vector<Face>& faces = layout_.faces;
    for (size_t i = layout_.treeFaceCount; i < faces.size(); ++i)
        if (query.test(faces[i])) return true;
    if (layout_.nodes.empty()) return false;

    const Slab slab(ray);
    // Node references, and for a nearest-first visit the near bound of each.
    int32_t refs[kStackSize];
    float nears[kStackSize];
    int sp = 0;
    refs[sp] = 0;
    nears[sp++] = 0.0f;
    while (sp > 0) {
        --sp;
        const int32_t ref = refs[sp];
        if (kNearFirst && nears[sp] > query.bound) continue;
        if (ref < 0) {
            const uint32_t leaf = ~static_cast<uint32_t>(ref);
            for (uint32_t i = leaf >> 4, end = i + (leaf & 15u); i < end; ++i)
                if (query.test(faces[i])) return true;
            continue;
        }
        const Node& node = layout_.nodes[static_cast<uint32_t>(ref)];
        alignas(32) float tn[kWidth];
        unsigned mask = Hits::hits(slab, node, query.bound, tn);
        assert(sp + kWidth <= kStackSize);
        if (kNearFirst) {
            // Push the hit children farthest first, so the nearest is taken next.
            const int base = sp;
            while (mask) {
                const int lane = __builtin_ctz(mask);
                mask &= mask - 1;
                int j = sp++;
                while (j > base && nears[j - 1] < tn[lane]) {
                    refs[j] = refs[j - 1];
                    nears[j] = nears[j - 1];
                    --j;
                }
                refs[j] = node.child[lane];
                nears[j] = tn[lane];
            }
        } else {
            while (mask) {
                const int lane = __builtin_ctz(mask);
                mask &= mask - 1;
                refs[sp++] = node.child[lane];
            }
        }
    }
    return false;
}

template <typename Hits>
inline __attribute__((always_inline)) int Bvh::intersectTree(const Ray& ray, float maxDistance,
                                                             HitInfo* hit) const {
    const Fences fences{layout_.faces.data(), layout_.seeThrough.data(), polygons().data()};
    Nearest q{maxDistance, std::numeric_limits<int32_t>::max(), layout_.edges.data(), fences, ray.origin,
              ray.direction};
    visit<true, Hits>(ray, q);
    if (q.index == std::numeric_limits<int32_t>::max()) return -1;
    if (hit) {
        hit->point = ray.origin + q.bound * ray.direction;
        hit->normal = polygons()[static_cast<size_t>(q.index)].normal;
        hit->distance = q.bound;
    }
    return q.index;
}

template <typename Hits>
inline __attribute__((always_inline)) bool Bvh::occludedTree(const Ray& ray, float maxDistance) const {
    const Fences fences{layout_.faces.data(), layout_.seeThrough.data(), polygons().data()};
    AnyHit q{maxDistance, layout_.edges.data(), fences, ray.origin, ray.direction};
    LastBlocker& last = lastBlocker;
    const std::vector<Face>& faces = layout_.faces;
    if (last.layout == &layout_ && last.face < faces.size() && q.test(faces[last.face])) return true;
    if (!visit<false, Hits>(ray, q)) return false;
    last.layout = &layout_;
    last.face = static_cast<uint32_t>(q.blocker - faces.data());
    return true;
}

#ifdef LEVELRAY_BVH_SSE
__attribute__((target("avx2"))) int Bvh::intersectAvx2(const Ray& ray, float maxDistance, HitInfo* hit) const {
    return intersectTree<Avx2Hits>(ray, maxDistance, hit);
}

__attribute__((target("avx2"))) bool Bvh::occludedAvx2(const Ray& ray, float maxDistance) const {
    return occludedTree<Avx2Hits>(ray, maxDistance);
}
#endif

int Bvh::intersect(const Ray& ray, float maxDistance, HitInfo* hit) const {
    if (!usable(ray, maxDistance)) return ray.intersectPolygons(maxDistance, polygons(), hit);
#ifdef LEVELRAY_BVH_SSE
    if (haveAvx2) return intersectAvx2(ray, maxDistance, hit);
#endif
    return intersectTree<HalvesHits>(ray, maxDistance, hit);
}

bool Bvh::occluded(const Ray& ray, float maxDistance) const {
    if (!usable(ray, maxDistance)) return ray.isOccluded(maxDistance, polygons());
#ifdef LEVELRAY_BVH_SSE
    if (haveAvx2) return occludedAvx2(ray, maxDistance);
#endif
    return occludedTree<HalvesHits>(ray, maxDistance);
}

namespace {

bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Directions of (about) unit length: a ray then moves at most its distance
// along each axis.
constexpr float kUnitSlack = 1.00001f;
bool unitBounded(const Vec3& d) {
    return std::fabs(d.x) <= kUnitSlack && std::fabs(d.y) <= kUnitSlack && std::fabs(d.z) <= kUnitSlack;
}

}  // namespace

bool Bvh::gatherNear(const Vec3& origin, float reach, NearFaces& near) const {
    near.accel = nullptr;
    near.faces.clear();
    if (layout_.linearOnly || layout_.nodes.empty() || !(reach >= 0.0f) || !std::isfinite(reach) ||
        !withinMagnitude(origin, layout_.originLimit))
        return false;
    // Every hit point of a ray from origin with a direction of unit length,
    // no farther than reach, lies in this box: the distance along each axis,
    // with room for the rounding of origin + d * direction. A face can only
    // accept a hit point inside its own box (geometry/bvh_build.cpp), so the
    // faces whose boxes miss this one can never block such a ray.
    const float o[3] = {origin.x, origin.y, origin.z};
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const double r = static_cast<double>(reach) * 1.0001 + (std::fabs(double(o[a])) + reach) * 1e-5 + 1e-6;
        lo[a] = std::nextafter(static_cast<float>(double(o[a]) - r), -std::numeric_limits<float>::infinity());
        hi[a] = std::nextafter(static_cast<float>(double(o[a]) + r), std::numeric_limits<float>::infinity());
    }
    uint32_t stack[kStackSize];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const Node& node = layout_.nodes[stack[--sp]];
        for (int lane = 0; lane < kWidth; ++lane) {
            if (!(node.box[0][lane] <= hi[0] && node.box[1][lane] <= hi[1] && node.box[2][lane] <= hi[2] &&
                  node.box[3][lane] >= lo[0] && node.box[4][lane] >= lo[1] && node.box[5][lane] >= lo[2]))
                continue;
            const int32_t child = node.child[lane];
            if (child >= 0) {
                assert(sp < kStackSize);
                stack[sp++] = static_cast<uint32_t>(child);
                continue;
            }
            const uint32_t leaf = ~static_cast<uint32_t>(child);
            for (uint32_t i = leaf >> 4, end = i + (leaf & 15u); i < end; ++i) near.faces.push_back(i);
            if (near.faces.size() > kMaxNearFaces) {
                near.faces.clear();
                return false;
            }
        }
    }
    const size_t n = near.faces.size();
    for (std::vector<float>* v : {&near.nx, &near.ny, &near.nz, &near.px, &near.py, &near.pz}) v->resize(n);
    for (size_t k = 0; k < n; ++k) {
        const Face& f = layout_.faces[near.faces[k]];
        near.nx[k] = f.normal.x;
        near.ny[k] = f.normal.y;
        near.nz[k] = f.normal.z;
        near.px[k] = f.point.x;
        near.py[k] = f.point.y;
        near.pz[k] = f.point.z;
    }
    near.accel = this;
    near.origin = origin;
    near.reach = reach;
    return true;
}

bool Bvh::occludedNear(const Ray& ray, float maxDistance, const NearFaces& near) const {
    if (near.accel != this || !sameBits(ray.origin, near.origin) || !(maxDistance <= near.reach) ||
        !usable(ray, maxDistance) || !unitBounded(ray.direction))
        return occluded(ray, maxDistance);
    const Fences fences{layout_.faces.data(), layout_.seeThrough.data(), polygons().data()};
    AnyHit q{maxDistance, layout_.edges.data(), fences, ray.origin, ray.direction};
    const std::vector<Face>& faces = layout_.faces;
    LastBlocker& last = lastBlocker;
    if (last.layout == &layout_ && last.face < faces.size() && q.test(faces[last.face])) return true;
    auto blocked = [&](uint32_t i) {
        last.layout = &layout_;
        last.face = i;
        return true;
    };
    for (size_t i = layout_.treeFaceCount; i < faces.size(); ++i)
        if (q.test(faces[i])) return blocked(static_cast<uint32_t>(i));
    // First the plane tests of hitPolygon for all faces at once, branch-free
    // so that they run several faces a step: the same operations in the same
    // order, so a face they drop is one hitPolygon drops.
    const size_t n = near.faces.size();
    int32_t candidate[kMaxNearFaces + 1];  // not a byte type: it would alias the planes
    const float ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    const float dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    const float* nx = near.nx.data();
    const float* ny = near.ny.data();
    const float* nz = near.nz.data();
    const float* px = near.px.data();
    const float* py = near.py.data();
    const float* pz = near.pz.data();
    for (size_t k = 0; k < n; ++k) {
        const float den = nx[k] * dx + ny[k] * dy + nz[k] * dz;
        const float d = (nx[k] * (px[k] - ox) + ny[k] * (py[k] - oy) + nz[k] * (pz[k] - oz)) / den;
        candidate[k] = (!(den > -0.00001f) & !(d < 0.0f) & !(d > maxDistance)) ? -1 : 0;
    }
    for (size_t k = 0; k < n; ++k)
        if (candidate[k] && q.test(faces[near.faces[k]])) return blocked(near.faces[k]);
    return false;
}

Bvh::Stats Bvh::stats() const {
    Stats s;
    s.nodes = layout_.nodes.size();
    s.treePolygons = layout_.treeFaceCount;
    s.alwaysTested = layout_.faces.size() - layout_.treeFaceCount;
    s.linearOnly = layout_.linearOnly;
    s.depth = layout_.depth;
    s.margin = layout_.margin;
    s.originLimit = layout_.originLimit;
    return s;
}

void buildAccel(Scene& scene) { scene.accel = Bvh::build(scene.polygons); }

}  // namespace levelray
