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
    // Interior nodes have count 0 and their children at first and first + 1;
    // leaves hold faces [first, first + count).
    struct Node {
        float box[6];  // min x, y, z, max x, y, z
        uint32_t first = 0;
        uint32_t count = 0;
    };

    // Slab test of a ray against boxes. A zero direction component gives an
    // infinite reciprocal; a slab value that is not a number (zero times
    // infinity: the ray runs in a face of the box) is ignored by the
    // comparisons, which only widens the interval.
    struct Slab {
        float origin[3];
        float inv[3];
        int nearSide[3];
        int farSide[3];

        explicit Slab(const Ray& ray);

        // True when the ray may meet the box within [0, maxT]; tNear is then a
        // lower bound of the ray parameter of any point it shares with the box.
        bool hits(const float box[6], float maxT, float& tNear) const {
            float tn = 0.0f, tf = maxT;
            for (int a = 0; a < 3; ++a) {
                const float t0 = (box[nearSide[a]] - origin[a]) * inv[a];
                const float t1 = (box[farSide[a]] - origin[a]) * inv[a];
                tn = t0 > tn ? t0 : tn;
                tf = t1 < tf ? t1 : tf;
            }
            tNear = tn;
            return tn <= tf;
        }
    };

private:
    bool usable(const Ray& ray, float maxDistance, size_t listSize) const;

    std::vector<Node> nodes;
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
