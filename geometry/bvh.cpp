#include "geometry/bvh.h"

// Placeholder until the hierarchy lands: answers through the linear routines.
std::shared_ptr<const Bvh> Bvh::build(const std::vector<Polygon>& polygons) {
    auto bvh = std::make_shared<Bvh>();
    bvh->polygonCount = polygons.size();
    return bvh;
}

int Bvh::intersect(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const {
    return ray.intersectPolygons(maxDistance, polygons, hit);
}

bool Bvh::occluded(const Ray& ray, float maxDistance, const std::vector<Polygon>& polygons) const {
    return ray.intersectPolygons(maxDistance, polygons, nullptr) != -1;
}

void buildAccel(Scene& scene) { scene.accel = Bvh::build(scene.polygons); }
