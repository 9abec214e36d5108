#include "geometry/bvh.h"
#include "geometry/scene.h"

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
    for (size_t i = polygons.size(); i-- > 0;) {
        const Polygon& polygon = polygons[i];
        float d;
        if (!intersectPlane(polygon.point, polygon.normal, d)) continue;
        // A not-a-number distance is accepted, so a ray without a direction is
        // blocked by the first polygon it visits. The loader drops polygons
        // with non-finite geometry, so only such rays reach this case.
        if (d < 0.0f || d > best) continue;
        Vec3 p = origin + d * direction;
        bool inside = true;
        for (size_t e = polygon.edgePlanes.size(); e-- > 0;) {
            const EdgePlane& plane = polygon.edgePlanes[e];
            if (dot(p - plane.point, plane.normal) < 0.0f) {
                inside = false;
                break;
            }
        }
        if (!inside) continue;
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

bool Ray::isOccluded(float maxDistance, const Scene& scene) const {
    return intersectPolygons(maxDistance, scene.polygons, nullptr) != -1;
}

int Scene::nearestHit(const Ray& ray, float maxDistance, HitInfo* hit) const {
    if (accel) return accel->intersect(ray, maxDistance, polygons, hit);
    return ray.intersectPolygons(maxDistance, polygons, hit);
}

bool Scene::occluded(const Ray& ray, float maxDistance) const {
    if (accel) return accel->occluded(ray, maxDistance, polygons);
    return ray.isOccluded(maxDistance, *this);
}
