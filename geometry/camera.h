#pragma once

#include <cstdint>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/vec3.h"

namespace levelray {

struct Polygon;
struct Scene;

struct HitInfo {
    Vec3 point;
    Vec3 normal;
    float distance = 0.0f;
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length, so ray parameters are distances

    // True when the ray meets the plane's front side; t may then be negative.
    bool intersectPlane(const Vec3& planePoint, const Vec3& planeNormal, float& t) const;
    // Nearest polygon within [0, maxDistance], ties to the lowest index; -1 if none.
    int intersectPolygons(float maxDistance, const std::vector<Polygon>& polygons, HitInfo* hit) const;
    // Some polygon within [0, maxDistance]: intersectPolygons would find one.
    bool isOccluded(float maxDistance, const std::vector<Polygon>& polygons) const;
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
    // Parallel rays along `forward` from points of the image plane through
    // `position`; the scales are then half the picture's size in level units.
    bool orthographic = false;
    // The roll of the level's camera in degrees (an intermission camera's
    // mangle): rollCamera turns the picture by it, as the game does.
    float roll = 0.0f;

    static Camera lookAt(const Vec3& position, const Vec3& direction, const Vec3& upHint);
    // Looking straight down on the box from above it, +x to the right and +y
    // to the top of the picture, the box's x-y extent fitted to a picture of
    // that shape and centred in it.
    static Camera planView(const Bounds3& box, int32_t width, int32_t height);
    Ray primaryRay(float ndcX, float ndcY) const;
};

// A horizontal field of view of `degrees`, square before fitting to a picture.
void setFieldOfView(Camera& camera, float degrees);
// Scales upScale by height / width so pixels stay square; cameras are made
// square and fitted once, to the picture they take.
void fitCameraToImage(Camera& camera, int32_t width, int32_t height);
void fitCamerasToImage(std::vector<Camera>& cameras, int32_t width, int32_t height);
// The game's fit (fov_adapt): a picture wider than 4:3 keeps the vertical
// field of view of the 4:3 picture and widens the horizontal one; any other
// picture is fitted as fitCameraToImage fits it.
void fitCameraAsGame(Camera& camera, int32_t width, int32_t height);
// Turns right and up about forward by the camera's roll, as the game turns
// its view: a positive roll tips the right side of the view down.
void rollCamera(Camera& camera);

}  // namespace levelray
