#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geometry/scene.h"

struct Entity;
struct BspTexInfo;

enum class LoadStatus : int32_t {
    ok = 0,
    cannotOpen,  // missing, unreadable, or not a regular file
    invalid,     // opened, but the contents cannot be used; see LoadResult::message
};

struct LoadResult {
    LoadStatus status = LoadStatus::ok;
    // For invalid files: "Invalid map file: <path>: <what is wrong>", no newline.
    std::string message;

    explicit operator bool() const { return status == LoadStatus::ok; }
};

// Reads a level file and replaces `scene` with it, each camera fitted to a
// width x height image. On failure the scene is left untouched.
LoadResult loadLevelFile(const std::string& path, Scene& scene, int32_t width, int32_t height);

// Builds the scene of a level file held in memory. Every offset and index is
// checked against the buffer; on a damaged file the result is an empty scene
// and *error (when given) says what is wrong, otherwise *error is cleared.
Scene buildScene(const uint8_t* bytes, size_t length, std::string* error = nullptr);

struct CameraSpot {
    Vec3 position;
    Vec3 direction;
};

// Row-major 3 x 3 matrix: m[row][column].
struct Mat3 {
    float m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

Mat3 operator*(const Mat3& a, const Mat3& b);
Vec3 operator*(const Mat3& a, const Vec3& v);
// Right-handed rotation by `angle` radians about a unit axis.
Mat3 rotationAboutAxis(const Vec3& axis, float angle);

CameraSpot spotFromIntermission(const Entity& entity);
CameraSpot spotFromPlayerStart(const Entity& entity);
Light pointLightFromEntity(const Entity& entity);
SpotLight spotLightFromEntity(const Entity& entity, const Vec3& targetPosition);
Material materialFromTexInfo(const BspTexInfo& texInfo);

// rightScale and upScale of every level camera before the aspect correction.
float levelCameraScale();
