#pragma once

// Geometry of the level's point entities (monsters, items, torches): the
// light on their triangles in baked lighting, and sprites, which face the
// view plane and so take their shape from the camera.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/camera.h"
#include "geometry/see_through.h"
#include "geometry/polygon.h"

namespace levelray {

// The light of one model triangle: its corners as placed and the light
// factor (red, green, blue) at each, blended across it as the game does.
struct ModelTriangleLight {
    Vec3 corner[3];
    Vec3 light[3];
};

struct ModelLights {
    std::vector<ModelTriangleLight> triangles;
};

// The light at a point of the triangle, by its barycentric weights (clamped
// to the triangle, so a point on an edge takes the edge's light).
Vec3 blendedLight(const ModelTriangleLight& triangle, const Vec3& point);

// A flat picture that always faces the view plane: its texels one unit
// apart, its top-left corner at (left, top) from the origin along the
// camera's right and up.
struct Billboard {
    Vec3 origin;
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    int32_t textureIndex = -1;
    std::shared_ptr<const SeeThroughMask> seeThrough;
};

// The billboard as a polygon facing `camera`.
Polygon billboardPolygon(const Billboard& billboard, const Camera& camera);

}  // namespace levelray
