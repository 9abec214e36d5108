/*
 * Turns entity origins and angles into a position and a direction, and such a spot into a camera.
 * Both kinds of spot meet in cameraAtSpot, which aims with z up and then sets scale and roll.
 */
#include "level/viewpoints.h"

#include <cmath>

#include "geometry/rotation.h"
#include "level/entities.h"

namespace levelray {

namespace {

// rightScale and upScale of every level camera before the aspect correction.
float levelCameraScale() { return std::tan(1.0471667f) * 0.5f; }

}  // namespace

CameraSpot spotFromMangle(const Vec3& origin, const Vec3& mangle) {
    const float pitch = mangle.x, yaw = mangle.y;
    // The right-hand factor acts first: pitch tilts +x about y, then yaw swings the result about
    // z. Swapped, a yaw of 90 would leave pitch without effect.
    const Mat3 m = rotationAboutAxis(Vec3(0, 0, 1), yaw * degreesToRadians) *
                   rotationAboutAxis(Vec3(0, 1, 0), pitch * degreesToRadians);
    return {origin, m * Vec3(1, 0, 0), mangle.z};
}

CameraSpot spotFromIntermission(const Entity& entity) {
    return spotFromMangle(entity.get(EntityKey::origin).vector, entity.get(EntityKey::mangle).vector);
}

Camera cameraAtSpot(const CameraSpot& spot) {
    Camera camera = Camera::lookAt(spot.position, spot.direction, Vec3(0, 0, 1));
    camera.rightScale = levelCameraScale();
    camera.upScale = levelCameraScale();
    camera.roll = spot.roll;
    return camera;
}

CameraSpot spotFromPlayerStart(const Entity& entity) {
    const Mat3 m = rotationAboutAxis(Vec3(0, 0, 1), entity.get(EntityKey::angle).number * degreesToRadians);
    // The view is raised 56 units above the entity's origin; roll keeps its default of 0.
    return {entity.get(EntityKey::origin).vector + Vec3(0, 0, 56), m * Vec3(1, 0, 0)};
}

}  // namespace levelray
