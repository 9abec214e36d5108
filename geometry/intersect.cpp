#include "geometry/polygon_hit.h"
#include "geometry/scene.h"

namespace levelray {

bool Ray::intersectPlane(const Vec3& planePoint, const Vec3& planeNormal, float& t) const {
    float den = dot(planeNormal, direction);
    // A not-a-number product passes on: such a ray counts as meeting the plane.
    if (den > -0.00001f) return false;
    t = dot(planeNormal, planePoint - origin) / den;
    return true;
}

int Ray::intersectPolygons(float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const {
    float best = maxDistance;
    int index = -1;
    // A not-a-number distance is accepted, so a ray without a direction is
    // blocked by the first polygon it visits. The loader drops polygons with
    // non-finite geometry, so only such rays reach this case.
    for (size_t i = polygons.size(); i-- > 0;) {
        float d;
        if (!hitPolygon(polygons[i], origin, direction, best, d)) continue;
        best = d;
        index = static_cast<int>(i);
    }
    if (index >= 0 && hit) {
        hit->point = origin + best * direction;
        hit->normal = polygons[index].normal;
        hit->distance = best;
    }
    return index;
}

// True exactly when intersectPolygons finds a polygon: the first polygon it
// accepts is tested against the untouched bound, so the visit may stop at the
// first one that passes against maxDistance.
bool Ray::isOccluded(float maxDistance, const std::vector<Polygon>& polygons) const {
    float d;
    for (size_t i = polygons.size(); i-- > 0;) {
        if (hitPolygon(polygons[i], origin, direction, maxDistance, d)) return true;
    }
    return false;
}

bool Ray::isOccluded(float maxDistance, const Scene& scene) const { return isOccluded(maxDistance, scene.polygons); }

int Scene::nearestHit(const Ray& ray, float maxDistance, HitInfo* hit) const {
    if (accel && accel->indexes(polygons)) return accel->intersect(ray, maxDistance, hit);
    return ray.intersectPolygons(maxDistance, polygons, hit);
}

bool Scene::occluded(const Ray& ray, float maxDistance) const {
    if (accel && accel->indexes(polygons)) return accel->occluded(ray, maxDistance);
    return ray.isOccluded(maxDistance, *this);
}

void Scene::gatherNear(const Vec3& origin, float reach, NearFaces& near) const {
    if (accel && accel->indexes(polygons) && accel->gatherNear(origin, reach, near)) return;
    near.accel = nullptr;
}

bool Scene::occluded(const Ray& ray, float maxDistance, const NearFaces& near) const {
    if (near.accel && near.accel == accel.get() && accel->indexes(polygons))
        return accel->occludedNear(ray, maxDistance, near);
    return occluded(ray, maxDistance);
}

}  // namespace levelray
