#pragma once

#include "geometry/scene.h"

namespace levelray {

struct Plane {
    Vec3 point;
    Vec3 normal;  // points to the visible side
};

// Top, bottom, left and right planes of the camera's view pyramid.
void frustumPlanes(const Camera& camera, Plane planes[4]);

// Polygons that may be visible from the camera (reversed), plus the textures;
// a plan view (orthographic camera) leaves the sky out.
Scene cullScene(const Scene& scene, const Camera& camera);
// Which solid polygons cast shadows: all of them, or for full light only
// those the light compiler casts shadows from.
enum class Casters { solid, compiled };
// Cameras, lights and the solid polygons (reversed); no textures.
Scene copyCasterScene(const Scene& scene, Casters casters = Casters::solid);
// Makes `result` (an empty scene) copyCasterScene(scene) with its hierarchy,
// as buildAccel gives it, built while the polygons are copied. In place:
// the hierarchy refers to result's polygon list.
void copyCasterSceneWithHierarchy(const Scene& scene, Scene& result, Casters casters = Casters::solid);

}  // namespace levelray
