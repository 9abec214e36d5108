#pragma once

// The game's alias models (".mdl", "IDPO" version 6): skins of palette
// indices, texture coordinates, triangles and the vertex poses of each frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

struct AliasModel {
    // The header's flags: bit 8 spins the model (items), bit 16384 makes
    // palette index 255 see-through (engines of the QuakeSpasm family).
    static constexpr int32_t rotateFlag = 8;
    static constexpr int32_t seeThroughFlag = 16384;

    struct TexCoord {
        bool onSeam = false;
        int32_t s = 0;
        int32_t t = 0;
    };
    struct Triangle {
        bool facesFront = false;
        int32_t vertex[3] = {0, 0, 0};  // each below vertexCount
    };

    Vec3 scale;
    Vec3 translate;
    int32_t flags = 0;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    int32_t vertexCount = 0;
    // The images of skinWidth x skinHeight palette indices of each skin, one
    // after another (several for a group of skins), rows from the top.
    std::vector<std::vector<uint8_t>> skins;
    std::vector<TexCoord> texCoords;  // vertexCount entries
    std::vector<Triangle> triangles;
    // Per frame its poses, one after another (several for a group of
    // frames), each vertexCount packed vertices of 4 bytes: x, y, z and the
    // index of the vertex normal.
    std::vector<std::vector<uint8_t>> frames;
    // Per frame the first interval of its group as the file stores it; 0
    // for a single pose.
    std::vector<float> intervals;

    // Vertex v of pose `pose` of frame f in model space: scale * packed + translate.
    Vec3 position(size_t frame, size_t vertex, size_t pose = 0) const;
    size_t poseCount(size_t frame) const;
    size_t skinImageCount(size_t skin) const;
    // The pose of frame f the game shows at `time` (seconds, a double as the
    // game's clock): (int)(time / first interval) mod its poses, the
    // interval the file's float, so 1.0 / 0.1f gives pose 9, not 10.
    size_t poseAt(size_t frame, double time) const;
    // The image of a skin the game shows at `time`: slot (int)(10 time) & 3
    // of four slots filled from the group's images in turn.
    size_t skinImageAt(size_t skin, double time) const;
    // The palette indices of image `image` of a skin.
    const uint8_t* skinImage(size_t skin, size_t image) const;
};

// Reads an alias model from `length` bytes. Every count, size and index is
// checked against the bytes, so the model never takes much more memory than
// its file. The reason the bytes are no usable model, or empty.
std::string readAliasModel(const uint8_t* bytes, size_t length, AliasModel& model);

// The game's sprites (".spr", "IDSP" version 1): frame 0 only, one picture
// or a group of them.
struct SpriteModel {
    struct Picture {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;
    };
    int32_t type = 0;  // 2: always faces the view plane
    // Frame 0's first picture: width x height palette indices, rows from the
    // top; its top-left corner at (left, top) from the entity's origin,
    // right and up in the view plane.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    // A group's further pictures, and for every picture of the group the
    // time its turn ends, counted from the group's start (as the file
    // stores them); empty for a single picture.
    std::vector<Picture> more;
    std::vector<float> ends;

    // The picture the game shows at `time` (the game's float arithmetic):
    // the time within the group's cycle, then the first picture whose end
    // lies beyond it; 0 is the first picture, k the picture more[k - 1].
    size_t pictureAt(double time) const;
    Picture picture(size_t k) const;
};

std::string readSpriteModel(const uint8_t* bytes, size_t length, SpriteModel& sprite);

}  // namespace levelray
