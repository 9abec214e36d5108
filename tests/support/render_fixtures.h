#pragma once

#include <vector>

#include "geometry/polygon.h"
#include "geometry/scene.h"
#include "render/settings.h"

namespace levelray {

namespace fixtures {

// Settings without random rays and without gamma: the colour is the plain light.
inline RenderSettings unlit() {
    RenderSettings s;
    s.shadowRays = 0;
    s.occlusionRays = 0;
    s.gamma = 1.0f;
    return s;
}

inline Material tinted(const Vec3& tint) {
    Material m;
    m.tint = tint;
    return m;
}

// Square of half sides a and b around c, facing along cross(a, b).
inline Polygon quad(const Vec3& c, const Vec3& a, const Vec3& b, bool solid = true, Material m = {}) {
    Polygon p = preparePolygon({c - a - b, c - a + b, c + a + b, c + a - b}, normalized(cross(a, b)), m);
    p.solid = solid;
    return p;
}

// Closed cube of half size h around c whose six faces look inwards.
inline std::vector<Polygon> inwardBox(const Vec3& c, float h) {
    const Vec3 x(h, 0, 0), y(0, h, 0), z(0, 0, h);
    return {
        quad(c - z, x, y),  quad(c + z, y, x),  // floor and ceiling
        quad(c - x, y, z),  quad(c + x, z, y),  // -x and +x walls
        quad(c - y, z, x),  quad(c + y, x, z),  // -y and +y walls
    };
}

inline Light pointLight(const Vec3& position, float intensity = 300.0f) {
    Light light;
    light.position = position;
    light.intensity = intensity;
    light.falloff = 1.0f;
    light.range = intensity;
    light.size = 16.0f;
    return light;
}

// The cone axis points from the light towards `target`; 40 degree cone.
inline SpotLight spotLight(const Vec3& position, const Vec3& target, float intensity = 300.0f) {
    SpotLight spot;
    static_cast<Light&>(spot) = pointLight(position, intensity);
    spot.direction = normalized(target - position);
    spot.cutoff = -std::cos(40.0f * 0.5f * 3.1415f / 180.0f);
    return spot;
}

// Camera at the origin looking along +x with +z up, 81.78 degrees wide.
inline Camera forwardCamera() {
    Camera camera = Camera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    camera.rightScale = 0.8659637f;
    camera.upScale = 0.8659637f;
    return camera;
}

}  // namespace fixtures

}  // namespace levelray
