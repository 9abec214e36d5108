#pragma once

// The benchmarks' adapter onto Intel Embree: a polygon list as triangle fans,
// traced by Embree, with one-sided hits by a filter on the polygon's own
// normal with the bound of the program's plane test. It answers the same
// queries as the hierarchy, for the same rays, so the two can be timed
// against each other; the hits agree but for rounding at polygon edges.

#include <embree3/rtcore.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/scene.h"

namespace levelray {

class EmbreeAccel final : public RayAccel {
public:
    EmbreeAccel(RTCDevice device, const std::vector<Polygon>& polygons) : RayAccel(polygons) {
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        std::vector<float> vertices;
        std::vector<unsigned> triangles;
        for (size_t i = 0; i < polygons.size(); ++i) {
            const Polygon& p = polygons[i];
            normals.push_back(p.normal);
            if (p.vertices.size() < 3) continue;
            const unsigned base = static_cast<unsigned>(vertices.size() / 3);
            for (const Vec3& v : p.vertices) vertices.insert(vertices.end(), {v.x, v.y, v.z});
            for (size_t k = 1; k + 1 < p.vertices.size(); ++k) {
                triangles.insert(triangles.end(), {base, base + unsigned(k), base + unsigned(k + 1)});
                polygonOfTriangle.push_back(static_cast<int>(i));
            }
        }
        if (!triangles.empty()) {
            RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                    RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                                    vertices.size() / 3));
            std::memcpy(vb, vertices.data(), vertices.size() * sizeof(float));
            unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
                geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles.size() / 3));
            std::memcpy(ib, triangles.data(), triangles.size() * sizeof(unsigned));
            rtcSetGeometryUserData(geometry, this);
            rtcSetGeometryIntersectFilterFunction(geometry, &frontOnly);
            rtcSetGeometryOccludedFilterFunction(geometry, &frontOnly);
            rtcCommitGeometry(geometry);
            rtcAttachGeometry(scene, geometry);
            rtcReleaseGeometry(geometry);
        }
        rtcCommitScene(scene);
    }
    ~EmbreeAccel() override { rtcReleaseScene(scene); }
    EmbreeAccel(const EmbreeAccel&) = delete;
    EmbreeAccel& operator=(const EmbreeAccel&) = delete;

    int intersect(const Ray& ray, float maxDistance, HitInfo* hit) const override {
        if (!traceable(ray, maxDistance)) return ray.intersectPolygons(maxDistance, polygons(), hit);
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        fill(rh.ray, ray, maxDistance);
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return -1;
        const int index = polygonOfTriangle[rh.hit.primID];
        if (hit) {
            hit->distance = rh.ray.tfar;
            hit->point = ray.origin + rh.ray.tfar * ray.direction;
            hit->normal = polygons()[static_cast<size_t>(index)].normal;
        }
        return index;
    }

    bool occluded(const Ray& ray, float maxDistance) const override {
        if (!traceable(ray, maxDistance)) return ray.isOccluded(maxDistance, polygons());
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay r;
        fill(r, ray, maxDistance);
        rtcOccluded1(scene, &context, &r);
        return r.tfar < 0.0f;
    }

private:
    // Embree refuses rays that are not finite (a direction of not-a-number
    // values from a zero-length vector); they take the program's own path.
    static bool traceable(const Ray& ray, float maxDistance) {
        const float values[] = {ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y,
                                ray.direction.z};
        for (float v : values) {
            if (!std::isfinite(v)) return false;
        }
        return maxDistance >= 0.0f;
    }

    static void fill(RTCRay& r, const Ray& ray, float maxDistance) {
        r.org_x = ray.origin.x;
        r.org_y = ray.origin.y;
        r.org_z = ray.origin.z;
        r.dir_x = ray.direction.x;
        r.dir_y = ray.direction.y;
        r.dir_z = ray.direction.z;
        r.tnear = 0.0f;
        r.tfar = maxDistance;
        r.time = 0.0f;
        r.mask = 0xFFFFFFFFu;
        r.id = 0;
        r.flags = 0;
    }

    // Keeps a hit only where the ray meets the polygon's front side, with the
    // bound of the program's plane test.
    static void frontOnly(const RTCFilterFunctionNArguments* args) {
        const EmbreeAccel* self = static_cast<const EmbreeAccel*>(args->geometryUserPtr);
        for (unsigned i = 0; i < args->N; ++i) {
            if (args->valid[i] != -1) continue;
            const unsigned prim = RTCHitN_primID(args->hit, args->N, i);
            const Vec3& n = self->normals[static_cast<size_t>(self->polygonOfTriangle[prim])];
            const float den = n.x * RTCRayN_dir_x(args->ray, args->N, i) + n.y * RTCRayN_dir_y(args->ray, args->N, i) +
                              n.z * RTCRayN_dir_z(args->ray, args->N, i);
            if (den > -0.00001f) args->valid[i] = 0;
        }
    }

    RTCScene scene = nullptr;
    std::vector<Vec3> normals;
    std::vector<int> polygonOfTriangle;
};

}  // namespace levelray
