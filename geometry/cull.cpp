#include "geometry/cull.h"

#include "geometry/bvh.h"
#include "util/threads.h"

namespace levelray {

void frustumPlanes(const Camera& camera, Plane planes[4]) {
    const Vec3& f = camera.forward;
    const Vec3& u = camera.up;
    const Vec3& r = camera.right;
    const float us = camera.upScale;
    const float rs = camera.rightScale;
    if (camera.orthographic) {
        // A box: the four sides are parallel to the view direction.
        planes[0] = {camera.position + us * u, -u};
        planes[1] = {camera.position - us * u, u};
        planes[2] = {camera.position - rs * r, r};
        planes[3] = {camera.position + rs * r, -r};
        return;
    }
    planes[0].normal = cross(normalized(f + us * u), r);
    planes[1].normal = cross(normalized(f - us * u), -r);
    planes[2].normal = cross(normalized(f - rs * r), u);
    planes[3].normal = cross(normalized(f + rs * r), -u);
    for (int i = 0; i < 4; ++i) planes[i].point = camera.position;
}

namespace {

bool onVisibleSide(const Polygon& polygon, const Plane& plane) {
    for (size_t i = polygon.vertices.size(); i-- > 0;) {
        if (dot(polygon.vertices[i] - plane.point, plane.normal) >= 0.0f) return true;
    }
    return false;
}

}  // namespace

Scene cullScene(const Scene& scene, const Camera& camera) {
    Scene result;
    Plane planes[4];
    frustumPlanes(camera, planes);
    result.polygons.reserve(scene.polygons.size());
    for (size_t i = scene.polygons.size(); i-- > 0;) {
        const Polygon& polygon = scene.polygons[i];
        // A plan view looks at the rooms: the sky's brushes above them
        // would hide them, and the sky has no place seen from above.
        bool keep = !(camera.orthographic && polygon.material.sky);
        for (int p = 0; p < 4 && keep; ++p) keep = onVisibleSide(polygon, planes[p]);
        if (keep) result.polygons.push_back(polygon);
    }
    for (const Billboard& billboard : scene.billboards) result.polygons.push_back(billboardPolygon(billboard, camera));
    result.textures = scene.textures;
    result.baked = scene.baked;
    result.fog = scene.fog;
    result.modelLights = scene.modelLights;
    return result;
}

namespace {

// The solid polygons, last first.
std::vector<size_t> casterPicks(const Scene& scene, Casters casters) {
    std::vector<size_t> solid;
    solid.reserve(scene.polygons.size());
    for (size_t i = scene.polygons.size(); i-- > 0;) {
        const Polygon& p = scene.polygons[i];
        if (p.solid && (casters == Casters::solid || p.castsShadow)) solid.push_back(i);
    }
    return solid;
}

// The picked polygons copied in pieces side by side: a polygon's copy is a
// few allocations, milliseconds for a whole level.
void copyPicks(const Scene& scene, const std::vector<size_t>& picks, Scene& result) {
    result.lights = scene.lights;
    result.levelLights = scene.levelLights;
    result.cameras = scene.cameras;
    result.polygons.resize(picks.size());
    inPieces(picks.size(), 1024, 4, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) result.polygons[k] = scene.polygons[picks[k]];
    });
}

}  // namespace

Scene copyCasterScene(const Scene& scene, Casters casters) {
    Scene result;
    copyPicks(scene, casterPicks(scene, casters), result);
    return result;
}

void copyCasterSceneWithHierarchy(const Scene& scene, Scene& result, Casters casters) {
    const std::vector<size_t> picks = casterPicks(scene, casters);
    Bvh::Layout layout;
    sideBySide([&] { layout = Bvh::buildLayout(scene.polygons, picks); }, [&] { copyPicks(scene, picks, result); });
    result.accel = Bvh::adopt(result.polygons, std::move(layout));
}

}  // namespace levelray
