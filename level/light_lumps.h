#pragma once

// Reading a level's baked light: the lighting lump, the faces' lightmap
// records, the BSPX lumps some compilers append (coloured light, luxel sizes)
// and the colour of a ".lit" file beside the level.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/baked_light.h"
#include "geometry/scene.h"
#include "level/bsp.h"

namespace levelray {

struct Entity;

// One lump of the BSPX directory; offsets count from the start of the file.
struct BspxLump {
    std::string name;
    int64_t offset = 0;
    int64_t length = 0;
};

struct BspxDirectory {
    std::vector<BspxLump> lumps;
    // Set when the file has a BSPX directory that cannot be read; lumps is then empty.
    std::string error;

    // The last lump of that name, or nullptr.
    const BspxLump* find(const std::string& name) const;
};

// The directory starts at the first 4-byte aligned offset after the end of
// the furthest standard lump: "BSPX", int32 count, then per lump a 24-byte
// NUL-padded name, int32 offset and int32 length. A file without one gives
// an empty directory.
// Only the last lump of each name this program reads is kept (RGBLIGHTING,
// LMSHIFT), so that a long directory costs no memory.
BspxDirectory readBspxDirectory(const ByteSource& file, const BspHeader& header);

// Luxel size exponents of the faces from a BSPX "LMSHIFT" lump (one byte per
// face), or the reason the lump cannot be used. Empty shifts mean 16 texels.
std::string readLuxelShifts(const uint8_t* lump, int64_t lumpLength, size_t faceCount, std::vector<uint8_t>& shifts);

// Where a face's samples lie. corners are the face's corners in order;
// luxelShift gives the luxel size 1 << luxelShift. A record that does not lie
// wholly inside a lighting lump of lightingLength bytes, or is too small or
// too large, gives a face without lightmap.
FaceLightmap faceLightmap(const BspFace& face, const std::vector<Vec3>& corners, const Material& material,
                          int luxelShift, size_t lightingLength);

// Style scale 0 for each switchable style (32 to 63) that a light entity
// (classname beginning with "light") starts switched off (spawnflags bit 1).
void switchOffStyles(const std::vector<Entity>& entities, BakedLighting& lighting);


// The style scales at game time `time`: styles 0 to 11 from their strings,
// 63 off ("a") unless a named light takes it, 12 to 31 without a string
// (1); the switchable styles 32 to 62 stay as switchOffStyles left them.
void showLightStylesAt(const std::vector<Entity>& entities, double time, BakedLighting& lighting);

// Colour samples of a BSPX "RGBLIGHTING" lump: empty reason and `colour`
// filled when it holds three bytes per lighting sample.
std::string readLumpColour(const uint8_t* lump, int64_t lumpLength, size_t lightingLength, std::vector<uint8_t>& colour);

// A ".lit" file: "QLIT", int32 version 1, then three bytes per sample of the
// lighting lump.
constexpr int64_t litHeaderSize = 8;

// Checks the head of a ".lit" file (its first bytes, up to 8) and its size;
// the reason it cannot be used, or empty.
std::string checkLitFile(const uint8_t* head, size_t headLength, int64_t fileSize, size_t lightingLength);

// The ".lit" path of a level path: its extension replaced.
std::string litPathOf(const std::string& levelPath);

}  // namespace levelray
