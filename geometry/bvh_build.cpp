#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/bvh.h"
#include "util/threads.h"

namespace levelray {

// How the hierarchy stays exact.
//
// The traversal tests polygons with hitPolygon (geometry/polygon_hit.h), the
// routine of the linear visit, so a polygon that is tested gives the same
// verdict and the same float distance. Among the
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

constexpr double kTreeCoordinateLimit = 1e7;
constexpr float kPlanePointLimit = 1e15f;
constexpr float kPlaneNormalLimit = 1e10f;
constexpr int kMedianDepth = 48;  // deeper than this, split at the median: keeps the stack bounded
constexpr uint32_t kMaxLeaf = 8;
constexpr int kBins = 16;
constexpr size_t kPieceMinimum = 512;  // polygons worth a thread of their own
constexpr int kParallelDepth = 4;            // the levels of the tree whose halves are built side by side
constexpr uint32_t kParallelMinimum = 512;  // polygons per half worth a thread
constexpr unsigned kMaxPieces = 8;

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

float maxAbs(const Vec3& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// The plane test can only give finite distances for rays the tree accepts.
bool planeSane(const Polygon& p) {
    return withinMagnitude(p.point, kPlanePointLimit) && withinMagnitude(p.normal, kPlaneNormalLimit);
}

// Finite, near-unit normals with edge planes standing upright on the plane:
// the accepted set is then the plane cut by the edge half-spaces, give or take
// the rounding the margin covers.
bool treeCandidate(const Polygon& p) {
    if (!withinMagnitude(p.point, static_cast<float>(kTreeCoordinateLimit))) return false;
    const D3 n = toD(p.normal);
    const double nl = lengthD(n);
    if (!(nl >= 0.5 && nl <= 2.0)) return false;
    if (p.edgePlanes.empty()) return false;
    for (const EdgePlane& e : p.edgePlanes) {
        if (!withinMagnitude(e.point, static_cast<float>(kTreeCoordinateLimit)) || !isFinite(e.normal)) return false;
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

// Each clip costs the corners the region has so far, so clipping by every
// edge of a polygon of n corners costs n * n: a file of a few polygons of
// 32767 corners would keep the build busy for minutes. Past this many edges
// the region is clipped by this many of them, spread along the polygon: the
// region of some of the half-spaces holds that of all of them, so its box
// still bounds every point the polygon accepts.
constexpr size_t kClipEdges = 64;

// Clips the plane of `p` (a square of half-size `extent` around its point)
// by the edge half-spaces widened by `widen` (at most kClipEdges of them);
// false when nothing remains.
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
    const size_t edges = p.edgePlanes.size();
    const size_t clips = std::min(edges, kClipEdges);
    for (size_t j = 0; j < clips; ++j) {
        const EdgePlane& e = p.edgePlanes[edges <= kClipEdges ? j : j * edges / kClipEdges];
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
    Bounds3 box;
    uint32_t first = 0;
    uint32_t count = 0;  // 0: interior, children at first and first + 1
};

struct Prim {
    Bounds3 box;
    Vec3 centre;
};

// Bins across the centroid bounds of a node: one pass sorts every centroid
// into its bin on all three axes at once. A centroid whose position is not
// a number (a tiny extent) goes to bin 0. Any tree is exact, so how the bins
// round does not matter, only that the split and the partition agree.
struct Binning {
    int bins;
    float low[3];
    float scale[3];

    Binning(const Bounds3& cbox, int bins_) : bins(bins_) {
        for (int a = 0; a < 3; ++a) {
            low[a] = cbox.low(a);
            const float extent = cbox.extent(a);
            scale[a] = extent > 0.0f ? static_cast<float>(bins) / extent : 0.0f;
        }
    }
    int bin(const Vec3& centre, int axis) const {
        const float f = (Bounds3::component(centre, axis) - low[axis]) * scale[axis];
        if (!(f > 0.0f)) return 0;
        if (f >= static_cast<float>(bins - 1)) return bins - 1;
        return static_cast<int>(f);
    }
};

// Fewer bins for small nodes: most nodes are small, and filling and sweeping
// the bins would otherwise cost more than sorting their few centroids.
int binsFor(uint32_t n) { return n >= 64 ? kBins : n >= 16 ? 8 : 4; }

// A bin's box as plain floats: the bins of a node are set up only as far
// as they are used.
struct BinBox {
    float lo[3], hi[3];
    void clear() {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::numeric_limits<float>::infinity();
            hi[a] = -std::numeric_limits<float>::infinity();
        }
    }
    void add(const Bounds3& b) {
        lo[0] = lesser(lo[0], b.lower.x), lo[1] = lesser(lo[1], b.lower.y), lo[2] = lesser(lo[2], b.lower.z);
        hi[0] = greater(hi[0], b.upper.x), hi[1] = greater(hi[1], b.upper.y), hi[2] = greater(hi[2], b.upper.z);
    }
    Bounds3 bounds() const { return {Vec3(lo[0], lo[1], lo[2]), Vec3(hi[0], hi[1], hi[2])}; }
};

// Binary tree by the binned surface-area heuristic over the primitives' centroids.
class Builder {
public:
    Builder(const std::vector<Prim>& prims, std::vector<uint32_t>& order, std::vector<BinNode>& nodes)
        : prims_(prims), order_(order), nodes_(nodes) {}

    int build() { return build(0, static_cast<uint32_t>(order_.size()), 1); }

    // The subtree over order[begin, end), its root first, at `depth`.
    int build(uint32_t begin, uint32_t end, int depth) {
        Bounds3 box, cbox;
        gather(begin, end, box, cbox);
        return build(begin, end, depth, box, cbox);
    }

    int build(uint32_t begin, uint32_t end, int depth, const Bounds3& box, const Bounds3& cbox) {
        nodes_.clear();
        nodes_.reserve(static_cast<size_t>(end - begin) * 2);
        nodes_.emplace_back();
        split(0, begin, end, depth, box, cbox);
        return depth_;
    }

private:
    void makeLeaf(uint32_t nodeIndex, uint32_t begin, uint32_t end) {
        nodes_[nodeIndex].first = begin;
        nodes_[nodeIndex].count = end - begin;
    }

    float centre(uint32_t id, int axis) const { return Bounds3::component(prims_[id].centre, axis); }

    void gather(uint32_t begin, uint32_t end, Bounds3& box, Bounds3& cbox) const {
        for (uint32_t i = begin; i < end; ++i) {
            const Prim& p = prims_[order_[i]];
            box = unite(box, p.box);
            cbox = unite(cbox, p.centre);
        }
    }

    // Where a node's range is cut, and the bounds of the boxes and the
    // centroids of either side.
    struct Cut {
        uint32_t mid = 0;
        Bounds3 leftBox, leftCbox, rightBox, rightCbox;
    };

    // The cheapest plane between bins by the surface-area heuristic.
    struct BinSplit {
        int axis = -1;  // none: the centroids spread along no axis
        int bin = 0;    // the left side takes the bins up to this one
        float cost = std::numeric_limits<float>::infinity();
    };

    // `box` and `cbox` bound the boxes and the centroids of order[begin, end).
    void split(uint32_t nodeIndex, uint32_t begin, uint32_t end, int depth, const Bounds3& box, const Bounds3& cbox) {
        depth_ = std::max(depth_, depth);
        nodes_[nodeIndex].box = box;
        const uint32_t n = end - begin;
        if (n <= 2) {
            makeLeaf(nodeIndex, begin, end);
            return;
        }

        Cut cut;
        cut.mid = begin;
        if (depth < kMedianDepth && !binnedCut(begin, end, box, cbox, cut)) {
            makeLeaf(nodeIndex, begin, end);
            return;
        }
        // No useful split found (or too deep): halve at the median of the widest centroid axis.
        if (cut.mid <= begin || cut.mid >= end) cut = medianCut(begin, end, cbox);
        const uint32_t left = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_.emplace_back();
        nodes_[nodeIndex].first = left;
        nodes_[nodeIndex].count = 0;
        const uint32_t mid = cut.mid;
        if (depth <= kParallelDepth && mid - begin >= kParallelMinimum && end - mid >= kParallelMinimum) {
            splitSideBySide(left, begin, mid, end, depth + 1, cut.leftBox, cut.leftCbox, cut.rightBox, cut.rightCbox);
            return;
        }
        split(left, begin, mid, depth + 1, cut.leftBox, cut.leftCbox);
        split(left + 1, mid, end, depth + 1, cut.rightBox, cut.rightCbox);
    }

    // The binned split of order[begin, end) into `cut`: false when a leaf
    // costs less. With no axis to split along, `cut` is left as it is.
    bool binnedCut(uint32_t begin, uint32_t end, const Bounds3& box, const Bounds3& cbox, Cut& cut) {
        const uint32_t n = end - begin;
        const Binning binning(cbox, binsFor(n));
        const BinSplit best = bestBinSplit(begin, end, binning, cbox);
        const float parentArea = box.surfaceArea();
        // Relative costs of a box test and a polygon test.
        const float traversal = 1.0f, polygonTest = 1.5f;
        const float leafCost = polygonTest * static_cast<float>(n);
        const float splitCost =
            best.axis < 0 ? std::numeric_limits<float>::infinity()
                          : traversal + polygonTest * (parentArea > 0.0f ? best.cost / parentArea : float(n));
        if (n <= kMaxLeaf && !(splitCost < leafCost)) return false;
        if (best.axis >= 0) cut = partition(begin, end, binning, best);
        return true;
    }

    // One pass sorts every centroid of order[begin, end) into its bin on
    // all three axes; then each axis along which the centroids spread is
    // swept for its cheapest plane.
    BinSplit bestBinSplit(uint32_t begin, uint32_t end, const Binning& binning, const Bounds3& cbox) const {
        const int binCount = binning.bins;
        uint32_t count[3][kBins];
        BinBox bins[3][kBins];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < binCount; ++b) {
                count[a][b] = 0;
                bins[a][b].clear();
            }
        for (uint32_t i = begin; i < end; ++i) {
            const Prim& p = prims_[order_[i]];
            for (int a = 0; a < 3; ++a) {
                const int b = binning.bin(p.centre, a);
                ++count[a][b];
                bins[a][b].add(p.box);
            }
        }
        BinSplit best;
        for (int a = 0; a < 3; ++a) {
            if (!(cbox.extent(a) > 0.0f)) continue;
            best = sweepAxis(a, count[a], bins[a], binCount, best);
        }
        return best;
    }

    // The planes between the bins of `axis`, each costed by the area and
    // the count of either side: the cheapest of them and `best`, the
    // cheapest so far (the earlier of two that cost the same).
    static BinSplit sweepAxis(int axis, const uint32_t* count, const BinBox* bins, int binCount, BinSplit best) {
        float rightArea[kBins];
        uint32_t rightCount[kBins];
        Bounds3 acc;
        uint32_t accCount = 0;
        for (int b = binCount - 1; b > 0; --b) {
            acc = unite(acc, bins[b].bounds());
            accCount += count[b];
            rightArea[b] = accCount ? acc.surfaceArea() : 0.0f;
            rightCount[b] = accCount;
        }
        acc = Bounds3();
        accCount = 0;
        for (int b = 0; b < binCount - 1; ++b) {
            acc = unite(acc, bins[b].bounds());
            accCount += count[b];
            if (accCount == 0 || rightCount[b + 1] == 0) continue;
            const float cost = acc.surfaceArea() * static_cast<float>(accCount) +
                               rightArea[b + 1] * static_cast<float>(rightCount[b + 1]);
            if (cost < best.cost) {
                best.cost = cost;
                best.axis = axis;
                best.bin = b;
            }
        }
        return best;
    }

    // Partitions order[begin, end) in place by the split, bounding each side
    // as it is sorted.
    Cut partition(uint32_t begin, uint32_t end, const Binning& binning, const BinSplit& best) {
        const int axis = best.axis, lastLeftBin = best.bin;
        Bounds3 leftBox, leftCbox, rightBox, rightCbox;
        uint32_t i = begin, j = end;
        while (i < j) {
            const uint32_t id = order_[i];
            const Prim& p = prims_[id];
            if (binning.bin(p.centre, axis) <= lastLeftBin) {
                leftBox = unite(leftBox, p.box);
                leftCbox = unite(leftCbox, p.centre);
                ++i;
            } else {
                rightBox = unite(rightBox, p.box);
                rightCbox = unite(rightCbox, p.centre);
                order_[i] = order_[--j];
                order_[j] = id;
            }
        }
        return {i, leftBox, leftCbox, rightBox, rightCbox};
    }

    // Halves order[begin, end) at the median of the widest axis of its
    // centroids' bounds `cbox`.
    Cut medianCut(uint32_t begin, uint32_t end, const Bounds3& cbox) {
        int a = 0;
        for (int k = 1; k < 3; ++k)
            if (cbox.extent(k) > cbox.extent(a)) a = k;
        Cut cut;
        cut.mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + cut.mid, order_.begin() + end,
                         [&](uint32_t x, uint32_t y) { return centre(x, a) < centre(y, a); });
        gather(begin, cut.mid, cut.leftBox, cut.leftCbox);
        gather(cut.mid, end, cut.rightBox, cut.rightCbox);
        return cut;
    }

    // The two halves of a large node at once: the left one into a node list
    // of its own, spliced in after. The halves own disjoint ranges of the
    // order, so nothing else is shared but the prims, which only are read.
    void splitSideBySide(uint32_t left, uint32_t begin, uint32_t mid, uint32_t end, int depth, const Bounds3& leftBox,
                         const Bounds3& leftCbox, const Bounds3& rightBox, const Bounds3& rightCbox) {
        std::vector<BinNode> leftNodes;
        Builder leftBuilder(prims_, order_, leftNodes);
        sideBySide([&] { leftBuilder.build(begin, mid, depth, leftBox, leftCbox); },
                   [&] { split(left + 1, mid, end, depth, rightBox, rightCbox); });
        // Its root takes the slot kept for it; the rest follows the list.
        const uint32_t offset = static_cast<uint32_t>(nodes_.size()) - 1;
        for (BinNode& n : leftNodes)
            if (n.count == 0) n.first += offset;
        nodes_[left] = leftNodes[0];
        nodes_.insert(nodes_.end(), leftNodes.begin() + 1, leftNodes.end());
        depth_ = std::max(depth_, leftBuilder.depth_);
    }

    const std::vector<Prim>& prims_;
    std::vector<uint32_t>& order_;
    std::vector<BinNode>& nodes_;
    int depth_ = 0;
};

// Folds the binary tree into eight-wide nodes: a node takes the children of
// its largest interior children until it has eight.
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
        const Bounds3 empty;
        for (int lane = 0; lane < Bvh::kWidth; ++lane) {
            for (int a = 0; a < 3; ++a) {
                n.box[a][lane] = empty.low(a);
                n.box[a + 3][lane] = empty.high(a);
            }
            n.child[lane] = ~0;  // an empty leaf
        }
        return static_cast<uint32_t>(nodes_.size() - 1);
    }

    void setLane(uint32_t node, int lane, uint32_t bin) {
        const BinNode& b = binary_[bin];
        for (int a = 0; a < 3; ++a) {
            nodes_[node].box[a][lane] = b.box.low(a);
            nodes_[node].box[a + 3][lane] = b.box.high(a);
        }
        if (b.count > 0) nodes_[node].child[lane] = ~static_cast<int32_t>(b.first << 4 | b.count);
    }

    uint32_t make(uint32_t bin) {
        uint32_t lanes[Bvh::kWidth] = {binary_[bin].first, binary_[bin].first + 1};
        int used = 2;
        while (used < Bvh::kWidth) {
            int open = -1;
            float openArea = -1.0f;
            for (int i = 0; i < used; ++i) {
                const BinNode& b = binary_[lanes[i]];
                if (b.count == 0 && b.box.surfaceArea() > openArea) {
                    openArea = b.box.surfaceArea();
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

Bounds3 laneBox(const Bvh::Node& node, int lane) {
    return {Vec3(node.box[0][lane], node.box[1][lane], node.box[2][lane]),
            Vec3(node.box[3][lane], node.box[4][lane], node.box[5][lane])};
}

// What the traversal relies on, checked in debug builds: every node is
// reached once and below its parent in the list, leaves stay within the
// tree faces and cover each exactly once, each lane's box holds the boxes
// of everything below it, and the stack cannot overflow.
class LayoutCheck {
public:
    LayoutCheck(const Bvh::Layout& layout, const std::vector<Prim>& prims, const std::vector<uint32_t>& order,
                size_t polygonCount)
        : layout_(layout), prims_(prims), order_(order), polygonCount_(polygonCount) {}

    bool run() {
        if (layout_.faces.size() != polygonCount_ || layout_.treeFaceCount != order_.size()) return false;
        if (layout_.seeThrough.size() != layout_.faces.size()) return false;
        std::vector<char> listed(polygonCount_, 0);
        for (const Bvh::Face& f : layout_.faces) {
            if (f.index < 0 || size_t(f.index) >= polygonCount_ || listed[size_t(f.index)]) return false;
            listed[size_t(f.index)] = 1;
            if (size_t(f.edgeBegin) + f.edgeCount > layout_.edges.size()) return false;
        }
        if (layout_.nodes.empty()) return order_.empty();
        covered_.assign(order_.size(), 0);
        reached_.assign(layout_.nodes.size(), 0);
        if (!node(0, 1)) return false;
        for (char c : covered_)
            if (!c) return false;
        for (char r : reached_)
            if (!r) return false;
        return (Bvh::kWidth - 1) * deepest_ + 1 <= Bvh::kStackSize;
    }

private:
    bool node(uint32_t index, int depth) {
        if (reached_[index]) return false;
        reached_[index] = 1;
        deepest_ = std::max(deepest_, depth);
        const Bvh::Node& n = layout_.nodes[index];
        for (int lane = 0; lane < Bvh::kWidth; ++lane) {
            const Bounds3 box = laneBox(n, lane);
            const int32_t child = n.child[lane];
            if (child >= 0) {
                if (uint32_t(child) <= index || uint32_t(child) >= layout_.nodes.size()) return false;
                const Bvh::Node& c = layout_.nodes[uint32_t(child)];
                for (int k = 0; k < Bvh::kWidth; ++k)
                    if (!laneBox(c, k).empty() && !box.contains(laneBox(c, k))) return false;
                if (!node(uint32_t(child), depth + 1)) return false;
                continue;
            }
            const uint32_t leaf = ~uint32_t(child);
            const uint32_t first = leaf >> 4, count = leaf & 15u;
            if (size_t(first) + count > order_.size()) return false;
            for (uint32_t i = first; i < first + count; ++i) {
                if (covered_[i] || !box.contains(prims_[order_[i]].box)) return false;
                covered_[i] = 1;
            }
        }
        return true;
    }

    const Bvh::Layout& layout_;
    const std::vector<Prim>& prims_;
    const std::vector<uint32_t>& order_;
    size_t polygonCount_;
    std::vector<char> covered_;
    std::vector<char> reached_;
    int deepest_ = 0;
};

}  // namespace

namespace {

// The polygons source[picks[k]], k = 0, 1, ..., as a list.
struct PickedPolygons {
    const std::vector<Polygon>& source;
    const std::vector<size_t>& picks;
    size_t size() const { return picks.size(); }
    const Polygon& operator[](size_t k) const { return source[picks[k]]; }
};

// What one look at every polygon finds: whether its plane is sane, whether
// it can go in the tree, and how far out the ones that can reach.
struct Survey {
    std::vector<char> candidate;  // of each polygon: may go in the tree
    bool sane = true;             // every plane gives finite distances
    float scale = 1.0f;           // the candidates' largest coordinate, at least 1
};

// Each polygon looked at once, in pieces side by side.
template <typename List>
Survey surveyPolygons(const List& polygons) {
    Survey survey;
    std::vector<char>& candidate = survey.candidate;
    candidate.resize(polygons.size());
    std::vector<char> insane(kMaxPieces, 0);
    std::vector<float> scales(kMaxPieces, 1.0f);
    std::atomic<unsigned> pieceCount{0};
    inPieces(polygons.size(), kPieceMinimum, kMaxPieces, [&](size_t begin, size_t end) {
        const unsigned piece = pieceCount.fetch_add(1);
        float scale = 1.0f;
        bool sane = true;
        for (size_t i = begin; i < end; ++i) {
            const Polygon& p = polygons[i];
            sane = sane && planeSane(p);
            candidate[i] = treeCandidate(p);
            if (!candidate[i]) continue;
            scale = std::max(scale, maxAbs(p.point));
            for (const EdgePlane& e : p.edgePlanes) scale = std::max(scale, maxAbs(e.point));
        }
        scales[piece] = scale;
        insane[piece] = !sane;
    });
    for (unsigned k = 0; k < kMaxPieces; ++k) {
        if (insane[k]) {
            survey.sane = false;
            return survey;
        }
        survey.scale = std::max(survey.scale, scales[k]);
    }
    return survey;
}

// The box of what the inside test of `p` can accept: its plane near its
// point (8 s across) clipped by its edges widened by `margin`, the box
// thickened by twice the margin. False when nothing remains or the region
// reaches past `regionLimit`.
bool regionBox(const Polygon& p, double s, double margin, double regionLimit, std::vector<D3>& poly,
               std::vector<D3>& scratch, Prim& prim) {
    if (!clipRegion(p, 8.0 * s, margin, poly, scratch)) return false;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const D3& v : poly) {
        const double c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        if (!(lo[a] >= -regionLimit && hi[a] <= regionLimit)) return false;
    prim.box = Bounds3(Vec3(floatBelow(lo[0] - 2.0 * margin), floatBelow(lo[1] - 2.0 * margin),
                            floatBelow(lo[2] - 2.0 * margin)),
                       Vec3(floatAbove(hi[0] + 2.0 * margin), floatAbove(hi[1] + 2.0 * margin),
                            floatAbove(hi[2] + 2.0 * margin)));
    prim.centre = 0.5f * prim.box.lower + 0.5f * prim.box.upper;
    return true;
}

// The polygons of the tree, in list order, and the rest.
struct TreePrims {
    std::vector<Prim> prims;
    std::vector<uint32_t> primPolygon;  // the polygon of each prim
    std::vector<uint32_t> always;       // the polygons every query tests
};

// Each candidate's region on its own, in pieces side by side; gathered in
// list order after.
template <typename List>
TreePrims treePrims(const List& polygons, const std::vector<char>& candidate, double s, double margin) {
    const double regionLimit = 3.0 * s;
    std::vector<Prim> regions(polygons.size());
    std::vector<char> inTree(polygons.size(), 0);
    inPieces(polygons.size(), kPieceMinimum, kMaxPieces, [&](size_t begin, size_t end) {
        // Everything read taken once into the piece's own frame: read through
        // this function's frame at each polygon, it shared cache lines with
        // what the calling thread's piece writes on its stack, and in some
        // runs the regions took twice as long.
        const List& list = polygons;
        const char* const isCandidate = candidate.data();
        Prim* const region = regions.data();
        char* const tree = inTree.data();
        const double scale = s, widen = margin, limit = regionLimit;
        std::vector<D3> poly, scratch;
        for (size_t i = begin; i < end; ++i) {
            if (isCandidate[i] && regionBox(list[i], scale, widen, limit, poly, scratch, region[i])) tree[i] = 1;
        }
    });
    TreePrims tree;
    tree.prims.reserve(polygons.size());
    tree.primPolygon.reserve(polygons.size());
    for (size_t i = 0; i < polygons.size(); ++i) {
        if (!inTree[i]) {
            tree.always.push_back(static_cast<uint32_t>(i));
            continue;
        }
        tree.prims.push_back(regions[i]);
        tree.primPolygon.push_back(static_cast<uint32_t>(i));
    }
    return tree;
}

// The tree over the prims into `layout`, folded eight wide; the order of
// the prims its leaves hold.
std::vector<uint32_t> buildTree(const std::vector<Prim>& prims, Bvh::Layout& layout) {
    std::vector<uint32_t> order(prims.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    if (!prims.empty()) {
        std::vector<BinNode> binary;
        layout.depth = Builder(prims, order, binary).build();
        Collapser(binary, layout.nodes).run();
    }
    return order;
}

// The faces in leaf order, then the always-tested ones, with their edges
// side by side; each one's place is known beforehand, so pieces fill them
// at once.
template <typename List>
void layFaces(const List& polygons, const std::vector<uint32_t>& order, const TreePrims& tree, Bvh::Layout& layout) {
    std::vector<uint32_t> faceOrder;
    faceOrder.reserve(polygons.size());
    for (uint32_t id : order) faceOrder.push_back(tree.primPolygon[id]);
    faceOrder.insert(faceOrder.end(), tree.always.begin(), tree.always.end());
    layout.faces.resize(faceOrder.size());
    layout.seeThrough.resize(faceOrder.size());
    size_t edgeTotal = 0;
    for (size_t k = 0; k < faceOrder.size(); ++k) {
        Bvh::Face& f = layout.faces[k];
        f.edgeBegin = static_cast<uint32_t>(edgeTotal);
        f.edgeCount = static_cast<uint32_t>(polygons[faceOrder[k]].edgePlanes.size());
        edgeTotal += f.edgeCount;
    }
    layout.edges.resize(edgeTotal);
    inPieces(faceOrder.size(), kPieceMinimum, kMaxPieces, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const uint32_t i = faceOrder[k];
            const Polygon& p = polygons[i];
            Bvh::Face& f = layout.faces[k];
            f.point = p.point;
            f.normal = p.normal;
            f.index = static_cast<int32_t>(i);
            layout.seeThrough[k] = p.seeThrough ? 1 : 0;
            std::copy(p.edgePlanes.begin(), p.edgePlanes.end(), layout.edges.begin() + f.edgeBegin);
        }
    });
}

// The layout over `polygons`: a std::vector<Polygon> or PickedPolygons.
template <typename List>
Bvh::Layout layoutOver(const List& polygons) {
    Bvh::Layout layout;
    if (polygons.size() >= (size_t{1} << 26)) {  // the leaf encoding's reach
        layout.linearOnly = true;
        return layout;
    }
    const Survey survey = surveyPolygons(polygons);
    if (!survey.sane) {
        layout.linearOnly = true;
        return layout;
    }
    // The rounding of the hit point, of the edge dots and of the slab test
    // grows with the coordinates of the polygons and of the ray origin: a few
    // hundred units of the float epsilon of either, with room to spare.
    const double s = survey.scale;
    const double limit = 4.0 * s + 64.0;
    const double margin = 1e-5 * (4.0 * s + limit);
    layout.originLimit = floatBelow(limit);
    layout.margin = floatAbove(margin);

    const TreePrims tree = treePrims(polygons, survey.candidate, s, margin);
    const std::vector<uint32_t> order = buildTree(tree.prims, layout);
    layFaces(polygons, order, tree, layout);
    layout.treeFaceCount = static_cast<uint32_t>(order.size());
    assert(LayoutCheck(layout, tree.prims, order, polygons.size()).run());
    return layout;
}

}  // namespace

Bvh::Layout Bvh::buildLayout(const std::vector<Polygon>& polygons) { return layoutOver(polygons); }

Bvh::Layout Bvh::buildLayout(const std::vector<Polygon>& source, const std::vector<size_t>& picks) {
    return layoutOver(PickedPolygons{source, picks});
}

std::shared_ptr<const Bvh> Bvh::build(const std::vector<Polygon>& polygons) {
    return std::shared_ptr<const Bvh>(new Bvh(polygons, buildLayout(polygons)));
}

std::shared_ptr<const Bvh> Bvh::adopt(const std::vector<Polygon>& polygons, Layout layout) {
    return std::shared_ptr<const Bvh>(new Bvh(polygons, std::move(layout)));
}

}  // namespace levelray
