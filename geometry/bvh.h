#pragma once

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

private:
    size_t polygonCount = 0;
};

// Builds scene.accel over scene.polygons.
void buildAccel(Scene& scene);
