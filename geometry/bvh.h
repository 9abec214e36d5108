#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"

// Bounding volume hierarchy over a polygon list. Its queries return exactly
// what Ray::intersectPolygons and Ray::isOccluded return for the same list.
class Bvh {
public:
    static std::shared_ptr<const Bvh> build(const std::vector<Polygon>& polygons);

    int intersect(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const;
    bool occluded(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons) const;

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
    // Four children per node, one lane each. A child >= 0 is a node index;
    // a negative one is a leaf: ~child = first face << 4 | face count. Unused
    // lanes hold an empty box that no ray meets.
    struct alignas(64) Node {
        float box[6][4];  // min x, y, z, max x, y, z
        int32_t child[4];
    };

    // Slab test of a ray against the four boxes of a node. A zero direction
    // component gives an infinite reciprocal; a slab value that is not a
    // number (zero times infinity: the ray runs in a face of a box) is
    // ignored by the comparisons, which only widens the interval.
    struct Slab {
        float origin[3];
        float inv[3];
        int nearRow[3];
        int farRow[3];

        explicit Slab(const Ray& ray);

        // Bit i set when the ray may meet box i within [0, maxT]; tNear[i] is
        // then a lower bound of the ray parameter of any point it shares with it.
        unsigned hits(const Node& node, float maxT, float tNear[4]) const;
    };

private:
    bool usable(const Ray& ray, float maxDistance, size_t listSize) const;

    std::vector<Node> nodes;  // root first
    std::vector<Face> faces;  // tree faces first, then the always-tested ones
    std::vector<EdgePlane> edges;
    uint32_t treeFaceCount = 0;
    size_t polygonCount = 0;
    bool linearOnly = false;
    int depth = 0;
    float margin = 0.0f;
    float originLimit = 0.0f;
};

// Builds scene.accel over scene.polygons.
void buildAccel(Scene& scene);

// Benchmarks switch the hierarchy off to time the linear routines; buildAccel
// then leaves scene.accel empty. On by default.
void setAccelEnabled(bool enabled);
