#pragma once

// Writes small alias models (".mdl") and sprites (".spr") for tests: every
// field as given, so that tests can also write damaged ones.

#include <cstdint>
#include <string>
#include <vector>

#include "bspwriter/file.h"
#include "geometry/vec3.h"

namespace levelray {

namespace modelwriter {

struct Skin {
    // One image, or a group of several (with intervals) when group is set.
    bool group = false;
    std::vector<std::vector<uint8_t>> images;
};

struct TexCoord {
    int32_t onSeam = 0;  // the game writes 0x20 for on-seam vertices
    int32_t s = 0;
    int32_t t = 0;
};

struct Triangle {
    int32_t facesFront = 1;
    int32_t vertex[3] = {0, 0, 0};
};

// Packed vertex: x, y, z (scaled by the header) and a normal index.
struct Vertex {
    uint8_t x = 0, y = 0, z = 0, normal = 0;
};

struct Frame {
    // One pose, or a group of several when group is set.
    bool group = false;
    std::vector<std::vector<Vertex>> poses;
};

struct AliasModelDesc {
    int32_t version = 6;
    Vec3 scale{1, 1, 1};
    Vec3 translate;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    int32_t flags = 0;
    // Counts as written in the header; -1: the size of the list.
    int32_t skinCount = -1, vertexCount = -1, triangleCount = -1, frameCount = -1;
    std::vector<Skin> skins;
    std::vector<TexCoord> texCoords;
    std::vector<Triangle> triangles;
    std::vector<Frame> frames;
};

std::vector<uint8_t> aliasModel(const AliasModelDesc& model);

// A one-frame model: a square of side 2 * half in the xy plane at height z
// (two triangles, seen from above), skinned with a 4 x 4 skin of `texel`.
AliasModelDesc squareModel(uint8_t half, uint8_t z, uint8_t texel);

struct SpriteDesc {
    int32_t version = 1;
    int32_t type = 2;
    int32_t frameCount = 1;
    bool group = false;  // frame 0 a group of its one picture, and `more`
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::vector<uint8_t>> more;  // the group's further pictures, each the first's size; 0.1 s each
};

std::vector<uint8_t> sprite(const SpriteDesc& sprite);

using bspwriter::writeFile;

}  // namespace modelwriter

}  // namespace levelray
