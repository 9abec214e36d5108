#include <cmath>
#include <limits>

#include "geometry/camera.h"
#include "geometry/rotation.h"

namespace levelray {

namespace {

// The plain construction: right = forward x hint, up = right x forward, each
// normalised by its own length.
Camera construct(const Vec3& position, const Vec3& direction, const Vec3& upHint) {
    Camera camera;
    camera.position = position;
    camera.forward = direction;
    camera.right = cross(camera.forward, upHint);
    camera.up = cross(camera.right, camera.forward);
    camera.farDistance = 10000.0f;
    return camera;
}

// A vector can be normalised without loss when its squared length is a
// finite normal number; below that the length underflows or loses its bits.
bool normalisable(const Vec3& v) {
    float lsq = lengthSquared(v);
    return std::isfinite(lsq) && lsq >= std::numeric_limits<float>::min();
}

void normaliseBasis(Camera& camera) {
    normalize(camera.forward);
    normalize(camera.up);
    normalize(camera.right);
}

// The vector divided by its largest component magnitude, so its length lies
// in [1, sqrt 3] whatever its scale; false for zero or non-finite vectors.
bool rescaled(const Vec3& v, Vec3& out) {
    if (!isFinite(v)) return false;
    float m = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if (!(m > 0.0f)) return false;
    out = Vec3(v.x / m, v.y / m, v.z / m);
    return true;
}

// Axis least aligned with `direction`, turned so that the resulting up vector
// matches the limit of a view that tilts towards `direction` (for the up
// hint +z: looking straight down puts +x at the top of the picture, looking
// straight up puts -x there).
Vec3 fallbackUpHint(const Vec3& direction, const Vec3& upHint) {
    float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    Vec3 axis = (ax <= ay && ax <= az) ? Vec3(1, 0, 0) : (ay <= az ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    return dot(direction, upHint) > 0.0f ? -axis : axis;
}

}  // namespace

Camera Camera::lookAt(const Vec3& position, const Vec3& direction, const Vec3& upHint) {
    Camera camera = construct(position, direction, upHint);
    if (normalisable(camera.forward) && normalisable(camera.right) && normalisable(camera.up)) {
        normaliseBasis(camera);
        return camera;
    }
    // The plain construction would divide by zero (or by an underflowed
    // length) and turn the whole picture black. A direction that is zero or
    // not a number looks along +x, the level's angle 0; a direction parallel
    // to the up hint takes another hint; a direction that is merely very long
    // or very short keeps its heading.
    Vec3 forward(1, 0, 0);
    rescaled(direction, forward);
    Vec3 hint(0, 0, 1);
    rescaled(upHint, hint);
    if (lengthSquared(cross(forward, hint)) < 1e-12f) hint = fallbackUpHint(forward, hint);
    camera = construct(position, forward, hint);
    normaliseBasis(camera);
    return camera;
}

Camera Camera::planView(const Bounds3& box, int32_t width, int32_t height) {
    Camera camera;
    camera.orthographic = true;
    camera.forward = Vec3(0, 0, -1);
    camera.up = Vec3(0, 1, 0);
    camera.right = Vec3(1, 0, 0);
    // A point or a line still gets a picture of some size around it.
    const float halfX = std::fmax(0.5f * box.extent(0), 1.0f);
    const float halfY = std::fmax(0.5f * box.extent(1), 1.0f);
    const float aspect = width > 0 && height > 0 ? float(height) / float(width) : 1.0f;
    camera.rightScale = std::fmax(halfX, halfY / aspect);
    camera.upScale = camera.rightScale * aspect;
    // From just above the box to just below it, so that nothing of it is
    // in front of the eye or beyond the far limit.
    const float margin = 8.0f;
    camera.position = Vec3(0.5f * (box.lower.x + box.upper.x), 0.5f * (box.lower.y + box.upper.y), box.upper.z + margin);
    camera.farDistance = box.extent(2) + 2.0f * margin;
    return camera;
}

Ray Camera::primaryRay(float ndcX, float ndcY) const {
    float a = ndcX * rightScale;
    float b = ndcY * upScale;
    if (orthographic) {
        Ray ray;
        ray.origin = Vec3((position.x + a * right.x) + b * up.x, (position.y + a * right.y) + b * up.y,
                          (position.z + a * right.z) + b * up.z);
        ray.direction = forward;
        return ray;
    }
    Vec3 d((forward.x + a * right.x) + b * up.x, (forward.y + a * right.y) + b * up.y,
           (forward.z + a * right.z) + b * up.z);
    float len = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    Ray ray;
    ray.origin = position;
    ray.direction = Vec3(d.x / len, d.y / len, d.z / len);
    return ray;
}

void setFieldOfView(Camera& camera, float degrees) {
    camera.rightScale = std::tan((degrees * degreesToRadians) * 0.5f);
    camera.upScale = camera.rightScale;
}

void fitCameraToImage(Camera& camera, int32_t width, int32_t height) {
    // A zero or negative image size has no aspect ratio to fit.
    if (width <= 0 || height <= 0) return;
    const float factor = float(height) / float(width);
    camera.upScale = camera.upScale * factor;
}

void fitCameraAsGame(Camera& camera, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || int64_t(width) * 3 <= int64_t(height) * 4) {
        fitCameraToImage(camera, width, height);
        return;
    }
    camera.upScale = camera.upScale * 0.75f;
    camera.rightScale = camera.rightScale * (0.75f * float(width) / float(height));
}

void rollCamera(Camera& camera) {
    if (camera.roll == 0.0f || !std::isfinite(camera.roll)) return;
    const float r = camera.roll * degreesToRadians;
    const float c = std::cos(r), s = std::sin(r);
    const Vec3 right = camera.right, up = camera.up;
    camera.right = c * right - s * up;
    camera.up = s * right + c * up;
}

void fitCamerasToImage(std::vector<Camera>& cameras, int32_t width, int32_t height) {
    for (Camera& camera : cameras) fitCameraToImage(camera, width, height);
}

}  // namespace levelray
