#include "models/ground.h"

namespace levelray {

namespace {

// How far below a point the game looks for the face whose light a model takes.
constexpr float lightReach = 8192.0f;
// How far the game lets a falling entity drop.
constexpr float dropReach = 256.0f;

// The nearest face of `wanted` kind that a ray from `origin` straight down
// meets within `reach`, passing through the others; -1 when none.
template <typename Wanted>
int firstFaceBelow(const Scene& scene, const Vec3& origin, float reach, Wanted wanted, HitInfo& hit) {
    Ray ray;
    ray.origin = origin;
    ray.direction = Vec3(0, 0, -1);
    float travelled = 0.0f;
    // Each step passes one unwanted face; a level cannot stack many under one point.
    for (int pass = 0; pass < 256; ++pass) {
        const int index = scene.nearestHit(ray, reach - travelled, &hit);
        if (index < 0) return -1;
        if (wanted(scene.polygons[size_t(index)])) {
            hit.distance += travelled;
            return index;
        }
        // On past this face: a little below its plane.
        travelled += hit.distance + 0.01f;
        ray.origin = Vec3(origin.x, origin.y, origin.z - travelled);
        if (!(travelled < reach)) return -1;
    }
    return -1;
}

}  // namespace

bool dropToFloor(const Scene& scene, Vec3& origin, float lift) {
    HitInfo hit;
    const int index = firstFaceBelow(scene, origin, lift + dropReach, [](const Polygon& p) { return p.solid; }, hit);
    if (index < 0 || hit.distance < lift) return false;
    origin.z = origin.z - (hit.distance - lift);
    return true;
}

Vec3 lightLevelBelow(const Scene& scene, const Vec3& point) {
    if (!scene.baked || scene.baked->mono.empty()) return Vec3(255, 255, 255);
    const BakedLighting& lighting = *scene.baked;
    HitInfo hit;
    // Liquids and sky carry no lightmap: the look goes on through them.
    const int index = firstFaceBelow(
        scene, point, lightReach, [](const Polygon& p) { return p.solid && !p.material.sky; }, hit);
    if (index < 0) return Vec3();
    const Polygon& face = scene.polygons[size_t(index)];
    if (!face.lightmap.present()) return Vec3();
    const std::pair<float, float> uv = face.material.textureCoordinates(hit.point);
    return lightmapLevel(lighting, face.lightmap, uv.first, uv.second);
}

}  // namespace levelray
