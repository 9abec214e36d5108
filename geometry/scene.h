#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/vec3.h"

struct Scene;
struct HitInfo;
struct Polygon;
struct SurfaceSample;  // level/texture.h
class Bvh;             // geometry/bvh.h

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length, so ray parameters are distances

    // True when the ray meets the plane's front side; t may then be negative.
    bool intersectPlane(const Vec3& planePoint, const Vec3& planeNormal, float& t) const;
    // Nearest polygon within [0, maxDistance], ties to the lowest index; -1 if none.
    int intersectPolygons(float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const;
    bool isOccluded(float maxDistance, const Scene& scene) const;
};

struct Camera {
    Vec3 position;
    Vec3 forward;
    Vec3 up;
    Vec3 right;
    float rightScale = 0.0f;
    float upScale = 0.0f;
    float farDistance = 0.0f;

    static Camera lookAt(const Vec3& position, const Vec3& direction, const Vec3& upHint);
    Ray primaryRay(float ndcX, float ndcY) const;
};

struct Material {
    int32_t textureIndex = -1;
    Vec3 sAxis;
    Vec3 tAxis;
    float sOffset = 0.0f;
    float tOffset = 0.0f;
    Vec3 tint;
    bool sky = false;

    // Texture coordinates (u, v) of a surface point in texels, not rounded.
    std::pair<float, float> textureCoordinates(const Vec3& point) const;
};

struct EdgePlane {
    Vec3 normal;  // points into the polygon
    Vec3 point;   // start vertex of the edge
};

struct Polygon {
    std::vector<Vec3> vertices;
    Vec3 normal;
    Vec3 point;
    std::vector<Vec3> edges;
    std::vector<EdgePlane> edgePlanes;
    Material material;
    bool solid = false;
};

struct Light {
    Vec3 position;
    float intensity = 0.0f;
    float falloff = 0.0f;
    float range = 0.0f;
    float size = 0.0f;

    // count points on a ring around the light, perpendicular to axis.
    std::vector<Vec3> shadowSamples(const Vec3& axis, int count) const;
};

struct SpotLight : Light {
    Vec3 direction;
    float cutoff = 0.0f;

    bool illuminates(const Vec3& point) const;
};

struct LightSet {
    std::vector<Light> pointLights;
    std::vector<SpotLight> spotLights;
    float ambient = 0.0f;

    float illumination(const Vec3& point, const Vec3& normal, const Scene& scene, int shadowRays,
                       int occlusionRays, int occlusionLength, bool facing) const;
    float pointLightSum(const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                        bool facing) const;
    float spotLightSum(const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                       bool facing) const;
};

struct Texture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    int32_t bytesPerPixel = 4;
    std::vector<uint8_t> pixels;      // blue, green, red, alpha per texel, rows from the top
    std::vector<uint8_t> fullbright;  // one entry per texel, non-zero when it glows by itself
};

struct HitInfo {
    Vec3 point;
    Vec3 normal;
    float distance = 0.0f;
};

struct Scene {
    std::vector<Camera> cameras;
    std::vector<Polygon> polygons;
    LightSet lights;
    std::vector<Texture> textures;

    // Acceleration structure over `polygons`, built by the render once the
    // scene is final; empty otherwise. Immutable, so copies may share it.
    std::shared_ptr<const Bvh> accel;

    SurfaceSample sampleSurface(const Material& material, const Vec3& point) const;
    SurfaceSample sampleSky(const Material& material, const Ray& ray, const Camera& camera, int imageWidth,
                            int imageHeight) const;

    // Nearest-hit and occlusion queries of the renderer: they use `accel`
    // when it is built and give the same answers as the linear routines.
    int nearestHit(const Ray& ray, float maxDistance, HitInfo* hit) const;
    bool occluded(const Ray& ray, float maxDistance) const;
};
