#pragma once

// Builds small compiled level files (version 29 or BSP2) in memory: the fixtures of
// the loader tests and the demo level. Only what the renderer reads is
// written: entities, planes, textures, vertices, texinfo, faces, lighting,
// edges, surfedges, models and BSPX lumps; the other lumps are empty.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "geometry/vec3.h"
#include "level/bsp.h"

namespace levelray {

namespace bspwriter {

// Level-0 image of a texture: width * height palette indices, rows from the
// top. Names beginning with "sky" are skies, with "*" liquids; at most 15
// characters are kept.
struct TextureImage {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> texels;
};

struct TextureAxes {
    Vec3 s;
    float sOffset = 0.0f;
    Vec3 t;
    float tOffset = 0.0f;
};

struct FaceDesc {
    std::vector<Vec3> corners;  // clockwise seen from the front
    int32_t texture = 0;        // directory index, written as it stands
    // Zero: taken from the corners (needed when there are fewer than three).
    Vec3 normal;
    // Without axes the texture is projected onto the axis plane nearest the face.
    bool hasAxes = false;
    TextureAxes axes;
    // Baked light: the first sample's offset in the lighting lump (-1: none)
    // and the style of each slot, 255 ending the list.
    int32_t lightOffset = -1;
    std::array<uint8_t, 4> styles{{255, 255, 255, 255}};
    // An earlier face whose surfedges this one reuses (its own corners are
    // then not written); -1: its own. No compiler writes such faces.
    int32_t sameEdgesAs = -1;
};

// A ".lit" file: "QLIT", the version, then three bytes per lighting sample.
std::vector<uint8_t> litFile(const std::vector<uint8_t>& colour, int32_t version = 1);

enum class Facing { inward, outward };

// Box sides in the order -x, +x, -y, +y, -z, +z; a negative texture leaves
// that side open (a window, a doorway).
using BoxTextures = std::array<int32_t, 6>;

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Front normal (not normalised) of corners that run clockwise seen from the front.
Vec3 frontNormal(const std::vector<Vec3>& corners);

// The corners of the six sides of the box from `lo` to `hi`, in the order
// -x, +x, -y, +y, -z, +z; callers wind each as they need it.
std::array<std::vector<Vec3>, 6> boxSides(const Vec3& lo, const Vec3& hi);

// An entity value for a point or angles: "x y z" in shortest form.
std::string vectorValue(const Vec3& v);

class LevelWriter {
public:
    LevelWriter();

    // Each returns the directory index of the new entry.
    int32_t addTexture(TextureImage image);
    int32_t addSolidTexture(const std::string& name, int32_t width, int32_t height, uint8_t paletteIndex);
    int32_t addMissingTexture();  // directory offset -1
    // A directory entry pointing at the record of entry `of`.
    int32_t addTextureAlias(int32_t of);

    // Faces go to the current model: the world (model 0) until beginModel
    // starts brush model n and returns n, for an entity's "model" "*n".
    int32_t beginModel();
    void addFace(FaceDesc face);
    void addFace(std::vector<Vec3> corners, int32_t texture);
    // The six sides of the box min..max, facing into it (a room) or out of it (a block).
    void addBox(const Vec3& min, const Vec3& max, int32_t texture, Facing facing);
    void addBox(const Vec3& min, const Vec3& max, const BoxTextures& textures, Facing facing);

    // Appends samples to the lighting lump and returns the offset of the first.
    int32_t addLighting(const std::vector<uint8_t>& samples);
    // Lumps of a BSPX directory after the standard lumps, in the order added.
    void addBspxLump(const std::string& name, std::vector<uint8_t> bytes);

    // Entities are written in the order they are added, as one block each.
    void addEntity(const KeyValues& pairs);
    // Replaces the whole entity text (for odd texts); addEntity appends to it.
    void setEntityText(std::string text);
    // Version 29 files carry this version number; the others their four-byte tag.
    void setVersion(int32_t version) { version_ = version; }
    // BSP2 and "2PSB" write wide faces and edges and lift the 16-bit limits.
    void setFormat(BspFormat format) { format_ = format; }

    // The level file. Throws std::length_error past the format's limits
    // (version 29: 65536 vertices, 32767 planes or texinfo records, 32767
    // corners a face).
    std::vector<uint8_t> build() const;
    bool writeFile(const std::string& path) const;

private:
    struct Model {
        int32_t firstFace = 0;
        int32_t faceCount = 0;
    };
    struct Texture {
        bool missing = false;
        int32_t aliasOf = -1;
        TextureImage image;
    };

    int32_t version_ = 29;
    BspFormat format_ = BspFormat::version29;
    std::vector<Texture> textures_;
    std::vector<FaceDesc> faces_;
    std::vector<Model> models_;
    std::string entityText_;
    std::vector<uint8_t> lighting_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bspx_;
};

}  // namespace bspwriter

}  // namespace levelray
