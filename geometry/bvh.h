#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"

namespace levelray {

// Bounding volume hierarchy over a polygon list, which it refers to. Its
// queries return exactly what Ray::intersectPolygons and Ray::isOccluded
// return for that list. The build (geometry/bvh_build.cpp) makes a Layout;
// the queries (geometry/bvh.cpp) only read it.
class Bvh final : public RayAccel {
public:
    static std::shared_ptr<const Bvh> build(const std::vector<Polygon>& polygons);
    struct Layout;
    // The layout of build() over the list source[picks[0]], source[picks[1]],
    // ..., made without that list, so that it can be built while the list
    // is copied; adopt() then joins it to the copy, which must hold equal
    // polygons in that order.
    static Layout buildLayout(const std::vector<Polygon>& source, const std::vector<size_t>& picks);
    static std::shared_ptr<const Bvh> adopt(const std::vector<Polygon>& polygons, Layout layout);

    int intersect(const Ray& ray, float maxDistance, HitInfo* hit) const override;
    bool occluded(const Ray& ray, float maxDistance) const override;
    // The faces whose boxes meet the box around origin that every ray no
    // longer than reach stays in, as long as they are few.
    bool gatherNear(const Vec3& origin, float reach, NearFaces& near) const override;
    bool occludedNear(const Ray& ray, float maxDistance, const NearFaces& near) const override;
    static constexpr size_t kMaxNearFaces = 64;

    // The hierarchy of a scene, or null when its queries go elsewhere.
    static const Bvh* of(const Scene& scene) { return dynamic_cast<const Bvh*>(scene.accel.get()); }

    // Shape of the built hierarchy, for tests and benchmarks.
    struct Stats {
        size_t nodes = 0;
        size_t treePolygons = 0;    // polygons reached through the tree
        size_t alwaysTested = 0;    // polygons tested by every query
        bool linearOnly = false;    // every query goes to the linear routines
        int depth = 0;
        float margin = 0.0f;        // box inflation
        float originLimit = 0.0f;   // rays starting farther out go to the linear routines
    };
    Stats stats() const;

    // Copies of the fields the per-polygon test reads, in leaf order.
    struct Face {
        Vec3 point;
        Vec3 normal;
        uint32_t edgeBegin = 0;
        uint32_t edgeCount = 0;
        int32_t index = 0;  // position in the source list
    };
    // Eight children per node, one lane each. A child >= 0 is a node index;
    // a negative one is a leaf: ~child = first face << 4 | face count. Unused
    // lanes hold an empty box that no ray meets.
    static constexpr int kWidth = 8;
    struct alignas(32) Node {
        float box[6][kWidth];  // min x, y, z, max x, y, z
        int32_t child[kWidth];
    };
    static constexpr uint32_t kMaxLeafFaces = 15;  // the count's four bits
    // Entries of the traversal stack: a node pushes at most eight, seven
    // more than it takes, and the build keeps the tree within 80 levels.
    static constexpr int kStackSize = (kWidth - 1) * 80 + 1;

    // Slab test of a ray against the eight boxes of a node. A zero direction
    // component gives an infinite reciprocal; a slab value that is not a
    // number (zero times infinity: the ray runs in a face of a box) is
    // ignored by the comparisons, which only widens the interval. All eight
    // lanes at once where the processor has AVX2 (looked up at run time; the
    // build assumes no more than the baseline), else two halves of four: the
    // same operations, so the same bits.
    struct Slab {
        float origin[3];
        float inv[3];
        int nearRow[3];
        int farRow[3];

        explicit Slab(const Ray& ray);

        // Bit i set when the ray may meet box i within [0, maxT]; tNear[i] is
        // then a lower bound of the ray parameter of any point it shares with it.
        unsigned hits(const Node& node, float maxT, float tNear[kWidth]) const;
        // The same in two halves of four, whatever the processor.
        unsigned hitsInHalves(const Node& node, float maxT, float tNear[kWidth]) const;
    };

    // What the build makes.
    struct Layout {
        std::vector<Node> nodes;  // root first
        std::vector<Face> faces;  // tree faces first, then the always-tested ones
        std::vector<EdgePlane> edges;
        // Per face, in face order: 1 for a fence, whose texels may let rays
        // through. Apart from the faces, so that their test stays as small;
        // it is read only for a face the ray meets.
        std::vector<uint8_t> seeThrough;
        uint32_t treeFaceCount = 0;
        bool linearOnly = false;  // every query goes to the linear routines
        int depth = 0;            // of the binary tree before it is folded
        float margin = 0.0f;
        float originLimit = 0.0f;
    };

private:
    Bvh(const std::vector<Polygon>& polygons, Layout layout) : RayAccel(polygons), layout_(std::move(layout)) {}

    static Layout buildLayout(const std::vector<Polygon>& polygons);

    bool usable(const Ray& ray, float maxDistance) const;
    // Offers every face that the ray may meet within query.bound to
    // query.test(face), the always-tested faces first, until test returns
    // true; true when it did. kNearFirst visits the children of a node
    // nearest first and skips those beyond the bound as it shrinks.
    template <bool kNearFirst, typename Hits, typename Query>
    bool visit(const Ray& ray, Query& query) const;
    // The queries over the tree, with the slab test of eight lanes at once
    // (compiled for AVX2) or in halves.
    template <typename Hits>
    int intersectTree(const Ray& ray, float maxDistance, HitInfo* hit) const;
    template <typename Hits>
    bool occludedTree(const Ray& ray, float maxDistance) const;
    int intersectAvx2(const Ray& ray, float maxDistance, HitInfo* hit) const;
    bool occludedAvx2(const Ray& ray, float maxDistance) const;

    Layout layout_;
};

// Builds scene.accel over scene.polygons.
void buildAccel(Scene& scene);

}  // namespace levelray
