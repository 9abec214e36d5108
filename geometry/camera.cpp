#include <cmath>

#include "geometry/scene.h"

namespace {

bool usable(const Vec3& v) { return isFinite(v) && lengthSquared(v) > 0.0f && std::isfinite(lengthSquared(v)); }

// Axis least aligned with `direction`, turned so that the resulting up vector
// matches the limit of a view that tilts towards `direction` (for the usual
// up hint +z: looking straight down puts +x at the top of the picture,
// looking straight up puts -x there).
Vec3 fallbackUpHint(const Vec3& direction, const Vec3& upHint) {
    float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    Vec3 axis = (ax <= ay && ax <= az) ? Vec3(1, 0, 0) : (ay <= az ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    float along = dot(direction, upHint);
    return along > 0.0f ? -axis : axis;
}

}  // namespace

Camera Camera::lookAt(const Vec3& position, const Vec3& direction, const Vec3& upHint) {
    Camera camera;
    camera.position = position;
    // A view without a usable direction (a level with no viewpoint at all)
    // looks along +x, the level's angle 0.
    camera.forward = usable(direction) ? direction : Vec3(1, 0, 0);
    camera.right = cross(camera.forward, upHint);
    if (!usable(camera.right)) {
        // Looking along the up hint itself: take another hint so the basis stays finite.
        camera.right = cross(camera.forward, fallbackUpHint(camera.forward, upHint));
    }
    camera.up = cross(camera.right, camera.forward);
    normalize(camera.forward);
    normalize(camera.up);
    normalize(camera.right);
    camera.farDistance = 10000.0f;
    return camera;
}

Ray Camera::primaryRay(float ndcX, float ndcY) const {
    float a = ndcX * rightScale;
    float b = ndcY * upScale;
    Vec3 d((forward.x + a * right.x) + b * up.x, (forward.y + a * right.y) + b * up.y,
           (forward.z + a * right.z) + b * up.z);
    float len = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    Ray ray;
    ray.origin = position;
    ray.direction = Vec3(d.x / len, d.y / len, d.z / len);
    return ray;
}
