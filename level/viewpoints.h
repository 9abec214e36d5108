#pragma once

// Where the level's own cameras stand and look: its intermission cameras and
// its player start.

#include "geometry/camera.h"
#include "geometry/vec3.h"

namespace levelray {

struct Entity;

struct CameraSpot {
    Vec3 position;
    Vec3 direction;
    float roll = 0.0f;  // degrees, the mangle's third angle
};

// Where an intermission camera at `origin` with angles `mangle` (pitch, yaw,
// roll in degrees; positive pitch looks down) looks; the roll is kept
// for the pictures that show it.
CameraSpot spotFromMangle(const Vec3& origin, const Vec3& mangle);
CameraSpot spotFromIntermission(const Entity& entity);
CameraSpot spotFromPlayerStart(const Entity& entity);
// A level camera at the spot, before fitting to the image.
Camera cameraAtSpot(const CameraSpot& spot);

}  // namespace levelray
