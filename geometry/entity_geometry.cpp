/*
 * Blends a model triangle's three corner lights at a point, and turns a billboard into a textured
 * polygon in the camera's view plane. The two jobs are independent and keep no state, so a
 * billboard polygon holds for one camera orientation and must be built again when the camera
 * turns.
 */
#include "geometry/entity_geometry.h"

namespace levelray {

namespace {

Vec3 unit(const Vec3& v) {
    const float len = length(v);
    return len > 0.0f ? Vec3(v.x / len, v.y / len, v.z / len) : v;
}

float unitRange(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

Vec3 blendedLight(const ModelTriangleLight& t, const Vec3& point) {
    const Vec3 e1 = t.corner[1] - t.corner[0], e2 = t.corner[2] - t.corner[0], p = point - t.corner[0];
    const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const float det = d11 * d22 - d12 * d12;
    // `det` is the squared length of e1 x e2, so a triangle collapsed to a line or point, or one
    // with NaN corners, takes the first corner's light instead of dividing by zero.
    if (!(det > 0.0f)) return t.light[0];
    const float p1 = dot(p, e1), p2 = dot(p, e2);
    float b = unitRange((d22 * p1 - d12 * p2) / det);
    float c = unitRange((d11 * p2 - d12 * p1) / det);
    // Beyond the edge opposite corner 0 the weights are scaled back to sum to 1: b = c = 1 becomes
    // 0.5 each, leaving a = 0.
    if (b + c > 1.0f) {
        const float s = b + c;
        b = b / s;
        c = c / s;
    }
    const float a = 1.0f - b - c;
    return a * t.light[0] + b * t.light[1] + c * t.light[2];
}

Polygon billboardPolygon(const Billboard& b, const Camera& camera) {
    const Vec3 right = unit(camera.right), up = unit(camera.up);
    const float l = b.left, r = b.left + b.width, top = b.top, bottom = b.top - b.height;
    auto at = [&](float x, float y) { return b.origin + x * right + y * up; };
    // Clockwise as the camera sees it.
    const std::vector<Vec3> corners = {at(l, top), at(r, top), at(r, bottom), at(l, bottom)};
    Material m;
    m.textureIndex = b.textureIndex;
    // Texel i covers [i - 0.5, i + 0.5): the left and top edges lie at -0.5.
    m.sAxis = right;
    // With left = -16 and width = 32, s runs from -0.5 to 31.5 across the picture.
    m.sOffset = -dot(b.origin, right) - b.left - 0.5f;
    m.tAxis = -up;
    m.tOffset = dot(b.origin, up) + b.top - 0.5f;
    Polygon polygon = preparePolygon(corners, -unit(camera.forward), m);
    polygon.solid = true;
    polygon.seeThrough = b.seeThrough;
    return polygon;
}

}  // namespace levelray
