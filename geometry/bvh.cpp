#include "geometry/bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#if (defined(__SSE__) || defined(_M_X64)) && !defined(LEVELRAY_BVH_SCALAR)
#include <xmmintrin.h>
#define LEVELRAY_BVH_SSE 1
#endif

// How the hierarchy stays exact.
//
// The per-polygon test below is the arithmetic of Ray::intersectPlane and
// Ray::intersectPolygons, operation for operation, so a polygon that is
// tested gives the same verdict and the same float distance. Among the
// accepted polygons the linear visit keeps the smallest distance, and among
// equal distances the lowest index; the traversal keeps the same pair, so the
// order in which polygons are tested does not matter. What remains is never
// to skip a polygon that the linear test would accept:
//
// - A box bounds the set of points the rounded inside test can accept: the
//   polygon's plane cut by its edge half-spaces (not its vertices, which need
//   not lie on the plane nor agree with the edge planes), each half-space
//   widened by a margin, the result thickened by the margin along every axis.
//   The margin covers the rounding of the hit point, of the edge dots and of
//   the slab test for rays that start within `originLimit` of the origin.
// - Polygons whose accepted set is unbounded or not bounded well (no edge
//   planes, a zero-length edge giving edge planes that are not numbers, edge
//   planes that do not stand upright on the polygon, far-out coordinates) are
//   tested by every query, outside the tree.
// - A polygon whose plane can yield a distance that is not a number makes
//   that distance the running best of the linear visit, which changes the
//   rule for every polygon after it; such a list is answered linearly.
// - So are rays that are not finite, start too far out, or come with a
//   maximum distance that is not a number.

namespace {

constexpr float kDirectionLimit = 1e6f;
constexpr double kTreeCoordinateLimit = 1e7;
constexpr float kPlanePointLimit = 1e15f;
constexpr float kPlaneNormalLimit = 1e10f;
constexpr int kStackSize = 256;  // three entries per level at most
constexpr int kMedianDepth = 48;  // deeper than this, split at the median: keeps the stack bounded
constexpr uint32_t kMaxLeaf = 8;
constexpr int kBins = 16;

struct D3 {
    double x, y, z;
};

D3 toD(const Vec3& v) { return {v.x, v.y, v.z}; }
D3 operator+(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(const D3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 crossD(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double lengthD(const D3& a) { return std::sqrt(dotD(a, a)); }

bool within(const Vec3& v, float limit) {
    return isFinite(v) && std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

float maxAbs(const Vec3& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// The plane test can only give finite distances for rays the tree accepts.
bool planeSane(const Polygon& p) { return within(p.point, kPlanePointLimit) && within(p.normal, kPlaneNormalLimit); }

// Finite, near-unit normals with edge planes standing upright on the plane:
// the accepted set is then the plane cut by the edge half-spaces, give or take
// the rounding the margin covers.
bool treeCandidate(const Polygon& p) {
    if (!within(p.point, static_cast<float>(kTreeCoordinateLimit))) return false;
    const D3 n = toD(p.normal);
    const double nl = lengthD(n);
    if (!(nl >= 0.5 && nl <= 2.0)) return false;
    if (p.edgePlanes.empty()) return false;
    for (const EdgePlane& e : p.edgePlanes) {
        if (!within(e.point, static_cast<float>(kTreeCoordinateLimit)) || !isFinite(e.normal)) return false;
        const D3 en = toD(e.normal);
        const double el = lengthD(en);
        if (!(el >= 0.5 && el <= 2.0)) return false;
        if (std::fabs(dotD(en, n)) > 0.01 * el * nl) return false;
    }
    return true;
}

float floatBelow(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

float floatAbove(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Clips the plane of `p` (a square of half-size `extent` around its point)
// by the edge half-spaces widened by `widen`; false when nothing remains.
bool clipRegion(const Polygon& p, double extent, double widen, std::vector<D3>& poly, std::vector<D3>& scratch) {
    const D3 n0 = toD(p.normal);
    const D3 n = n0 * (1.0 / lengthD(n0));
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const D3 helper = (ax <= ay && ax <= az) ? D3{1, 0, 0} : (ay <= az ? D3{0, 1, 0} : D3{0, 0, 1});
    D3 u = crossD(n, helper);
    u = u * (1.0 / lengthD(u));
    const D3 v = crossD(n, u);
    const D3 c = toD(p.point);
    poly.clear();
    poly.push_back(c + u * extent + v * extent);
    poly.push_back(c - u * extent + v * extent);
    poly.push_back(c - u * extent - v * extent);
    poly.push_back(c + u * extent - v * extent);
    for (const EdgePlane& e : p.edgePlanes) {
        const D3 en = toD(e.normal);
        const D3 ep = toD(e.point);
        const double inv = 1.0 / lengthD(en);
        scratch.clear();
        const size_t k = poly.size();
        for (size_t i = 0; i < k; ++i) {
            const D3& a = poly[i];
            const D3& b = poly[(i + 1) % k];
            const double fa = dotD(a - ep, en) * inv + widen;
            const double fb = dotD(b - ep, en) * inv + widen;
            if (fa >= 0.0) scratch.push_back(a);
            if ((fa >= 0.0) != (fb >= 0.0)) scratch.push_back(a + (b - a) * (fa / (fa - fb)));
        }
        poly.swap(scratch);
        if (poly.empty()) return false;
    }
    return true;
}

struct BinNode {
    float box[6];
    uint32_t first = 0;
    uint32_t count = 0;  // 0: interior, children at first and first + 1
};

struct Prim {
    float box[6];
    float centre[3];
};

float area(const float box[6]) {
    const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    return dx * dy + dy * dz + dz * dx;
}

void emptyBox(float box[6]) {
    for (int a = 0; a < 3; ++a) {
        box[a] = std::numeric_limits<float>::infinity();
        box[a + 3] = -std::numeric_limits<float>::infinity();
    }
}

void growBox(float box[6], const float other[6]) {
    for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], other[a]);
        box[a + 3] = std::max(box[a + 3], other[a + 3]);
    }
}

// Bin of a centroid; a scale that overflowed (a tiny extent) gives NaN, bin 0.
int binOf(float centre, float lo, float scale) {
    const float f = (centre - lo) * scale;
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(kBins - 1)) return kBins - 1;
    return static_cast<int>(f);
}

class Builder {
public:
    Builder(const std::vector<Prim>& prims, std::vector<uint32_t>& order, std::vector<BinNode>& nodes)
        : prims_(prims), order_(order), nodes_(nodes) {}

    int build() {
        nodes_.clear();
        nodes_.reserve(order_.size() * 2);
        nodes_.emplace_back();
        split(0, 0, static_cast<uint32_t>(order_.size()), 1);
        return depth_;
    }

private:
    void makeLeaf(uint32_t nodeIndex, uint32_t begin, uint32_t end) {
        nodes_[nodeIndex].first = begin;
        nodes_[nodeIndex].count = end - begin;
    }

    void split(uint32_t nodeIndex, uint32_t begin, uint32_t end, int depth) {
        depth_ = std::max(depth_, depth);
        float box[6], cbox[6];
        emptyBox(box);
        emptyBox(cbox);
        for (uint32_t i = begin; i < end; ++i) {
            const Prim& p = prims_[order_[i]];
            growBox(box, p.box);
            const float c[6] = {p.centre[0], p.centre[1], p.centre[2], p.centre[0], p.centre[1], p.centre[2]};
            growBox(cbox, c);
        }
        std::copy(box, box + 6, nodes_[nodeIndex].box);
        const uint32_t n = end - begin;
        if (n <= 2) {
            makeLeaf(nodeIndex, begin, end);
            return;
        }

        uint32_t mid = begin;
        if (depth < kMedianDepth) {
            // Binned surface-area heuristic over the centroids.
            int bestAxis = -1, bestBin = 0;
            float bestCost = std::numeric_limits<float>::infinity();
            for (int a = 0; a < 3; ++a) {
                const float lo = cbox[a], ext = cbox[a + 3] - cbox[a];
                if (!(ext > 0.0f)) continue;
                const float scale = static_cast<float>(kBins) / ext;
                uint32_t count[kBins] = {};
                float bins[kBins][6];
                for (auto& b : bins) emptyBox(b);
                for (uint32_t i = begin; i < end; ++i) {
                    const Prim& p = prims_[order_[i]];
                    const int b = binOf(p.centre[a], lo, scale);
                    ++count[b];
                    growBox(bins[b], p.box);
                }
                float rightArea[kBins];
                uint32_t rightCount[kBins];
                float acc[6];
                emptyBox(acc);
                uint32_t accCount = 0;
                for (int b = kBins - 1; b > 0; --b) {
                    growBox(acc, bins[b]);
                    accCount += count[b];
                    rightArea[b] = accCount ? area(acc) : 0.0f;
                    rightCount[b] = accCount;
                }
                emptyBox(acc);
                accCount = 0;
                for (int b = 0; b < kBins - 1; ++b) {
                    growBox(acc, bins[b]);
                    accCount += count[b];
                    if (accCount == 0 || rightCount[b + 1] == 0) continue;
                    const float cost = area(acc) * static_cast<float>(accCount) +
                                       rightArea[b + 1] * static_cast<float>(rightCount[b + 1]);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = a;
                        bestBin = b;
                    }
                }
            }
            const float parentArea = area(box);
            // Relative costs of a box test and a polygon test.
            const float traversal = 1.0f, polygonTest = 1.5f;
            const float leafCost = polygonTest * static_cast<float>(n);
            const float splitCost =
                bestAxis < 0 ? std::numeric_limits<float>::infinity()
                             : traversal + polygonTest * (parentArea > 0.0f ? bestCost / parentArea : float(n));
            if (n <= kMaxLeaf && !(splitCost < leafCost)) {
                makeLeaf(nodeIndex, begin, end);
                return;
            }
            if (bestAxis >= 0) {
                const float lo = cbox[bestAxis], ext = cbox[bestAxis + 3] - cbox[bestAxis];
                const float scale = static_cast<float>(kBins) / ext;
                auto left = [&](uint32_t id) {
                    return binOf(prims_[id].centre[bestAxis], lo, scale) <= bestBin;
                };
                mid = static_cast<uint32_t>(std::partition(order_.begin() + begin, order_.begin() + end, left) -
                                            order_.begin());
            }
        }
        if (mid <= begin || mid >= end) {
            // No useful split found (or too deep): halve at the median of the widest centroid axis.
            int a = 0;
            for (int k = 1; k < 3; ++k)
                if (cbox[k + 3] - cbox[k] > cbox[a + 3] - cbox[a]) a = k;
            mid = begin + n / 2;
            std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                             [&](uint32_t x, uint32_t y) { return prims_[x].centre[a] < prims_[y].centre[a]; });
        }
        const uint32_t left = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_.emplace_back();
        nodes_[nodeIndex].first = left;
        nodes_[nodeIndex].count = 0;
        split(left, begin, mid, depth + 1);
        split(left + 1, mid, end, depth + 1);
    }

    const std::vector<Prim>& prims_;
    std::vector<uint32_t>& order_;
    std::vector<BinNode>& nodes_;
    int depth_ = 0;
};

// Folds the binary tree into four-wide nodes: a node takes the children of
// its largest interior children until it has four.
class Collapser {
public:
    Collapser(const std::vector<BinNode>& binary, std::vector<Bvh::Node>& nodes) : binary_(binary), nodes_(nodes) {}

    void run() {
        nodes_.clear();
        nodes_.reserve(binary_.size() / 2 + 1);
        if (binary_[0].count > 0) {
            const uint32_t root = emptyNode();
            setLane(root, 0, 0);
            return;
        }
        make(0);
    }

private:
    uint32_t emptyNode() {
        nodes_.emplace_back();
        Bvh::Node& n = nodes_.back();
        for (int lane = 0; lane < 4; ++lane) {
            for (int a = 0; a < 3; ++a) {
                n.box[a][lane] = std::numeric_limits<float>::infinity();
                n.box[a + 3][lane] = -std::numeric_limits<float>::infinity();
            }
            n.child[lane] = ~0;  // an empty leaf
        }
        return static_cast<uint32_t>(nodes_.size() - 1);
    }

    void setLane(uint32_t node, int lane, uint32_t bin) {
        const BinNode& b = binary_[bin];
        for (int r = 0; r < 6; ++r) nodes_[node].box[r][lane] = b.box[r];
        if (b.count > 0) nodes_[node].child[lane] = ~static_cast<int32_t>(b.first << 4 | b.count);
    }

    uint32_t make(uint32_t bin) {
        uint32_t lanes[4] = {binary_[bin].first, binary_[bin].first + 1, 0, 0};
        int used = 2;
        while (used < 4) {
            int open = -1;
            float openArea = -1.0f;
            for (int i = 0; i < used; ++i) {
                const BinNode& b = binary_[lanes[i]];
                if (b.count == 0 && area(b.box) > openArea) {
                    openArea = area(b.box);
                    open = i;
                }
            }
            if (open < 0) break;
            const uint32_t opened = lanes[open];
            lanes[open] = binary_[opened].first;
            lanes[used++] = binary_[opened].first + 1;
        }
        const uint32_t node = emptyNode();
        for (int i = 0; i < used; ++i) {
            setLane(node, i, lanes[i]);
            if (binary_[lanes[i]].count == 0) {
                const uint32_t child = make(lanes[i]);
                nodes_[node].child[i] = static_cast<int32_t>(child);
            }
        }
        return node;
    }

    const std::vector<BinNode>& binary_;
    std::vector<Bvh::Node>& nodes_;
};

// The edge tests of Ray::intersectPolygons, from the last edge plane to the first.
inline bool insideEdges(const EdgePlane* edges, uint32_t count, const Vec3& p) {
    for (uint32_t e = count; e-- > 0;) {
        const EdgePlane& plane = edges[e];
        if (dot(p - plane.point, plane.normal) < 0.0f) return false;
    }
    return true;
}

// Ray::intersectPlane and the distance bound: the same operations in the same order.
inline bool planeDistance(const Bvh::Face& f, const Vec3& origin, const Vec3& direction, float& d) {
    float den = dot(f.normal, direction);
    if (den > -0.00001f) return false;
    d = dot(f.normal, f.point - origin) / den;
    return true;
}

struct Nearest {
    float best;
    int32_t index = std::numeric_limits<int32_t>::max();

    void test(const Bvh::Face& f, const EdgePlane* edges, const Vec3& origin, const Vec3& direction) {
        float d;
        if (!planeDistance(f, origin, direction, d)) return;
        if (d < 0.0f || d > best) return;
        if (d == best && f.index > index) return;
        Vec3 p = origin + d * direction;
        if (!insideEdges(edges + f.edgeBegin, f.edgeCount, p)) return;
        best = d;
        index = f.index;
    }
};

struct AnyHit {
    float best;

    bool test(const Bvh::Face& f, const EdgePlane* edges, const Vec3& origin, const Vec3& direction) const {
        float d;
        if (!planeDistance(f, origin, direction, d)) return false;
        if (d < 0.0f || d > best) return false;
        Vec3 p = origin + d * direction;
        return insideEdges(edges + f.edgeBegin, f.edgeCount, p);
    }
};

// Occlusion by the linear visit: it answers true exactly when some polygon
// passes the test against maxDistance (the first one accepted is tested with
// the untouched bound), so it may stop there.
bool anyHitLinear(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons) {
    for (size_t i = polygons.size(); i-- > 0;) {
        const Polygon& polygon = polygons[i];
        float d;
        if (!ray.intersectPlane(polygon.point, polygon.normal, d)) continue;
        if (d < 0.0f || d > maxDistance) continue;
        Vec3 p = ray.origin + d * ray.direction;
        if (insideEdges(polygon.edgePlanes.data(), static_cast<uint32_t>(polygon.edgePlanes.size()), p))
            return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<const Bvh> Bvh::build(const std::vector<Polygon>& polygons) {
    auto bvh = std::make_shared<Bvh>();
    bvh->polygonCount = polygons.size();
    if (polygons.size() >= (size_t{1} << 26)) {  // the leaf encoding's reach
        bvh->linearOnly = true;
        return bvh;
    }
    for (const Polygon& p : polygons) {
        if (!planeSane(p)) {
            bvh->linearOnly = true;
            return bvh;
        }
    }

    std::vector<char> candidate(polygons.size());
    float scale = 1.0f;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& p = polygons[i];
        candidate[i] = treeCandidate(p);
        if (!candidate[i]) continue;
        scale = std::max(scale, maxAbs(p.point));
        for (const EdgePlane& e : p.edgePlanes) scale = std::max(scale, maxAbs(e.point));
    }
    // The rounding of the hit point, of the edge dots and of the slab test
    // grows with the coordinates of the polygons and of the ray origin: a few
    // hundred units of the float epsilon of either, with room to spare.
    const double s = scale;
    const double limit = 4.0 * s + 64.0;
    const double margin = 1e-5 * (4.0 * s + limit);
    const double regionLimit = 3.0 * s;
    bvh->originLimit = floatBelow(limit);
    bvh->margin = floatAbove(margin);

    std::vector<Prim> prims;
    std::vector<uint32_t> primPolygon;
    std::vector<uint32_t> always;
    prims.reserve(polygons.size());
    primPolygon.reserve(polygons.size());
    std::vector<D3> poly, scratch;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& p = polygons[i];
        bool inTree = candidate[i] && clipRegion(p, 8.0 * s, margin, poly, scratch);
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        if (inTree) {
            for (const D3& v : poly) {
                const double c[3] = {v.x, v.y, v.z};
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], c[a]);
                    hi[a] = std::max(hi[a], c[a]);
                }
            }
            for (int a = 0; a < 3; ++a)
                if (!(lo[a] >= -regionLimit && hi[a] <= regionLimit)) inTree = false;
        }
        if (!inTree) {
            always.push_back(static_cast<uint32_t>(i));
            continue;
        }
        Prim prim;
        for (int a = 0; a < 3; ++a) {
            prim.box[a] = floatBelow(lo[a] - 2.0 * margin);
            prim.box[a + 3] = floatAbove(hi[a] + 2.0 * margin);
            prim.centre[a] = 0.5f * prim.box[a] + 0.5f * prim.box[a + 3];
        }
        prims.push_back(prim);
        primPolygon.push_back(static_cast<uint32_t>(i));
    }

    std::vector<uint32_t> order(prims.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    if (!prims.empty()) {
        std::vector<BinNode> binary;
        bvh->depth = Builder(prims, order, binary).build();
        Collapser(binary, bvh->nodes).run();
    }

    size_t edgeTotal = 0;
    for (const Polygon& p : polygons) edgeTotal += p.edgePlanes.size();
    bvh->faces.reserve(polygons.size());
    bvh->edges.reserve(edgeTotal);
    auto addFace = [&](uint32_t i) {
        const Polygon& p = polygons[i];
        Face f;
        f.point = p.point;
        f.normal = p.normal;
        f.edgeBegin = static_cast<uint32_t>(bvh->edges.size());
        f.edgeCount = static_cast<uint32_t>(p.edgePlanes.size());
        f.index = static_cast<int32_t>(i);
        bvh->edges.insert(bvh->edges.end(), p.edgePlanes.begin(), p.edgePlanes.end());
        bvh->faces.push_back(f);
    };
    for (uint32_t id : order) addFace(primPolygon[id]);
    bvh->treeFaceCount = static_cast<uint32_t>(order.size());
    for (uint32_t i : always) addFace(i);
    return bvh;
}

bool Bvh::usable(const Ray& ray, float maxDistance, size_t listSize) const {
    if (linearOnly || listSize != polygonCount || std::isnan(maxDistance)) return false;
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;
    return within(o, originLimit) && within(d, kDirectionLimit);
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

unsigned Bvh::Slab::hits(const Node& node, float maxT, float tNear[4]) const {
#ifdef LEVELRAY_BVH_SSE
    // _mm_max_ps(a, b) and _mm_min_ps(a, b) return b when a is not a number.
    __m128 tn = _mm_setzero_ps(), tf = _mm_set1_ps(maxT);
    for (int a = 0; a < 3; ++a) {
        const __m128 o = _mm_set1_ps(origin[a]), r = _mm_set1_ps(inv[a]);
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.box[nearRow[a]]), o), r);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(node.box[farRow[a]]), o), r);
        tn = _mm_max_ps(t0, tn);
        tf = _mm_min_ps(t1, tf);
    }
    _mm_storeu_ps(tNear, tn);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(tn, tf)));
#else
    unsigned mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        float tn = 0.0f, tf = maxT;
        for (int a = 0; a < 3; ++a) {
            const float t0 = (node.box[nearRow[a]][lane] - origin[a]) * inv[a];
            const float t1 = (node.box[farRow[a]][lane] - origin[a]) * inv[a];
            tn = t0 > tn ? t0 : tn;
            tf = t1 < tf ? t1 : tf;
        }
        tNear[lane] = tn;
        if (tn <= tf) mask |= 1u << lane;
    }
    return mask;
#endif
}

int Bvh::intersect(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const {
    if (!usable(ray, maxDistance, polygons.size())) return ray.intersectPolygons(maxDistance, polygons, hit);
    const Vec3 origin = ray.origin;
    const Vec3 direction = ray.direction;
    const EdgePlane* edgeData = edges.data();
    Nearest q{maxDistance};
    for (size_t i = treeFaceCount; i < faces.size(); ++i) q.test(faces[i], edgeData, origin, direction);

    if (!nodes.empty()) {
        const Slab slab(ray);
        struct Entry {
            int32_t ref;
            float tNear;
        };
        Entry stack[kStackSize];
        int sp = 0;
        stack[sp++] = Entry{0, 0.0f};
        while (sp > 0) {
            const Entry e = stack[--sp];
            if (e.tNear > q.best) continue;
            if (e.ref < 0) {
                const uint32_t leaf = ~static_cast<uint32_t>(e.ref);
                for (uint32_t i = leaf >> 4, end = i + (leaf & 15u); i < end; ++i)
                    q.test(faces[i], edgeData, origin, direction);
                continue;
            }
            const Node& node = nodes[static_cast<uint32_t>(e.ref)];
            alignas(16) float tn[4];
            unsigned mask = slab.hits(node, q.best, tn);
            // Push the hit children farthest first, so the nearest is taken next.
            Entry* pushed = stack + sp;
            int n = 0;
            while (mask) {
                const int lane = __builtin_ctz(mask);
                mask &= mask - 1;
                const Entry c{node.child[lane], tn[lane]};
                int j = n++;
                while (j > 0 && pushed[j - 1].tNear < c.tNear) {
                    pushed[j] = pushed[j - 1];
                    --j;
                }
                pushed[j] = c;
            }
            sp += n;
        }
    }

    if (q.index == std::numeric_limits<int32_t>::max()) return -1;
    if (hit) {
        hit->point = origin + q.best * direction;
        hit->normal = polygons[static_cast<size_t>(q.index)].normal;
        hit->distance = q.best;
    }
    return q.index;
}

bool Bvh::occluded(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons) const {
    if (!usable(ray, maxDistance, polygons.size())) return anyHitLinear(ray, maxDistance, polygons);
    const Vec3 origin = ray.origin;
    const Vec3 direction = ray.direction;
    const EdgePlane* edgeData = edges.data();
    const AnyHit q{maxDistance};
    for (size_t i = treeFaceCount; i < faces.size(); ++i)
        if (q.test(faces[i], edgeData, origin, direction)) return true;
    if (nodes.empty()) return false;

    const Slab slab(ray);
    int32_t stack[kStackSize];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const int32_t ref = stack[--sp];
        if (ref < 0) {
            const uint32_t leaf = ~static_cast<uint32_t>(ref);
            for (uint32_t i = leaf >> 4, end = i + (leaf & 15u); i < end; ++i)
                if (q.test(faces[i], edgeData, origin, direction)) return true;
            continue;
        }
        const Node& node = nodes[static_cast<uint32_t>(ref)];
        alignas(16) float tn[4];
        unsigned mask = slab.hits(node, maxDistance, tn);
        while (mask) {
            const int lane = __builtin_ctz(mask);
            mask &= mask - 1;
            stack[sp++] = node.child[lane];
        }
    }
    return false;
}

Bvh::Stats Bvh::stats() const {
    Stats s;
    s.nodes = nodes.size();
    s.treePolygons = treeFaceCount;
    s.alwaysTested = faces.size() - treeFaceCount;
    s.linearOnly = linearOnly;
    s.depth = depth;
    s.margin = margin;
    s.originLimit = originLimit;
    return s;
}

namespace {
std::atomic<bool> accelEnabled{true};
}  // namespace

void setAccelEnabled(bool enabled) { accelEnabled = enabled; }

void buildAccel(Scene& scene) {
    if (accelEnabled) {
        scene.accel = Bvh::build(scene.polygons);
    } else {
        scene.accel.reset();
    }
}
