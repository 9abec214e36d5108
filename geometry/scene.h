#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/camera.h"
#include "geometry/entity_geometry.h"
#include "geometry/fog.h"
#include "geometry/baked_light.h"
#include "geometry/lights.h"
#include "geometry/polygon.h"
#include "geometry/vec3.h"

namespace levelray {

struct Texture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    int32_t bytesPerPixel = 4;
    std::vector<uint8_t> pixels;      // blue, green, red, alpha per texel, rows from the top
    std::vector<uint8_t> fullbright;  // one entry per texel, non-zero when it glows by itself
    // A model's skin or a sprite's frame, which the game reads without mip levels.
    bool skin = false;
};

// A level's animated texture ("+0name" to "+9name", or "+aname" to
// "+jname", no frame missing): the scene texture of each frame, in order,
// and those of the other sequence of the same name (empty: none), which
// faces of a brush entity with a non-zero frame show.
struct TextureAnimation {
    std::vector<int32_t> frames;
    std::vector<int32_t> other;
};

class RayAccel;
struct LevelLights;   // light/sources.h
struct FullLighting;  // light/setup.h

// The faces near one point, gathered once for the many short rays that leave
// it (the ambient-occlusion rays of a shaded point).
struct NearFaces {
    const RayAccel* accel = nullptr;  // whose faces they are; null when none were gathered
    Vec3 origin;
    float reach = 0.0f;
    std::vector<uint32_t> faces;  // the structure's own face numbers
    // Their planes side by side (normal, point), for a quick first look at
    // many faces at once.
    std::vector<float> nx, ny, nz, px, py, pz;
};

// Answers the ray queries of one polygon list faster than a visit of every
// polygon, with the same results as Ray::intersectPolygons and
// Ray::isOccluded. It refers to the list it was built over, which must stay
// unchanged and alive while it is used.
class RayAccel {
public:
    explicit RayAccel(const std::vector<Polygon>& polygons) : polygons_(&polygons) {}
    virtual ~RayAccel() = default;
    RayAccel(const RayAccel&) = delete;
    RayAccel& operator=(const RayAccel&) = delete;

    virtual int intersect(const Ray& ray, float maxDistance, HitInfo* hit) const = 0;
    virtual bool occluded(const Ray& ray, float maxDistance) const = 0;
    // Gathers into `near` every face that a ray from origin no longer than
    // reach may meet; false (and near.accel null) when it cannot or when
    // they are too many to pay.
    virtual bool gatherNear(const Vec3& origin, float reach, NearFaces& near) const {
        (void)origin;
        (void)reach;
        near.accel = nullptr;
        return false;
    }
    // occluded(ray, maxDistance), testing only the gathered faces when the
    // ray leaves near.origin within near.reach.
    virtual bool occludedNear(const Ray& ray, float maxDistance, const NearFaces& near) const {
        (void)near;
        return occluded(ray, maxDistance);
    }

    const std::vector<Polygon>& polygons() const { return *polygons_; }
    // True for the very list it was built over (a copy of a scene shares its
    // structure but holds a list of its own).
    bool indexes(const std::vector<Polygon>& list) const { return &list == polygons_; }

private:
    const std::vector<Polygon>* polygons_;
};

struct Scene {
    std::vector<Camera> cameras;
    std::vector<Polygon> polygons;
    LightSet lights;
    std::vector<Texture> textures;
    // The animated textures faces use, every frame decoded; the stand-ins
    // for the textures the level lacks (the game draws its own).
    std::vector<TextureAnimation> animations;
    std::vector<int32_t> missingTextures;
    // The box of the world model's polygons but the sky's; empty when unknown.
    Bounds3 worldBox;

    // Acceleration structure over `polygons`, built by the render once the
    // scene is final; empty otherwise. Immutable; a copy of the scene shares
    // it but answers its queries linearly, since the structure refers to the
    // original's list.
    std::shared_ptr<const RayAccel> accel;
    // The level's baked light; empty for scenes not loaded from a level.
    std::shared_ptr<const BakedLighting> baked;
    Fog fog;
    // The level's light entities as its compiler reads them, and what a
    // render in full lighting makes of them (set on the caster scene).
    std::shared_ptr<const LevelLights> levelLights;
    std::shared_ptr<const FullLighting> fullLighting;
    // The point entities' models: the light of their triangles (polygons
    // with a modelTriangle) and their sprites, made into polygons facing the
    // camera when the scene is culled for it.
    std::shared_ptr<const ModelLights> modelLights;
    std::vector<Billboard> billboards;

    // Nearest-hit and occlusion queries of the renderer: they use `accel`
    // when it is built and give the same answers as the linear routines.
    int nearestHit(const Ray& ray, float maxDistance, HitInfo* hit) const;
    bool occluded(const Ray& ray, float maxDistance) const;
    // The same occlusion verdicts for many short rays from one point: the
    // faces near it are gathered once, then each ray tests only those.
    void gatherNear(const Vec3& origin, float reach, NearFaces& near) const;
    bool occluded(const Ray& ray, float maxDistance, const NearFaces& near) const;
};

}  // namespace levelray
