#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/vec3.h"
#include "files/file_source.h"
#include "util/little_endian.h"

namespace levelray {

// Records of a compiled level file (version 29, or BSP2 with its wider faces
// and edges), little-endian throughout (level/little_endian.h), so a record
// may sit at any alignment; callers make sure the record's bytes lie inside
// the buffer.
inline Vec3 readVec3(const uint8_t* p) { return Vec3(readFloat32(p), readFloat32(p + 4), readFloat32(p + 8)); }

enum class LumpIndex : int32_t {
    entities = 0,
    planes = 1,
    textures = 2,
    vertices = 3,
    visibility = 4,
    nodes = 5,
    texInfo = 6,
    faces = 7,
    lighting = 8,
    clipNodes = 9,
    leaves = 10,
    markSurfaces = 11,
    edges = 12,
    surfEdges = 13,
    models = 14,
};
constexpr int32_t bspLumpCount = 15;

struct BspLump {
    int32_t offset = 0;
    int32_t length = 0;
};

struct BspHeader {
    static constexpr size_t byteSize = 124;
    int32_t version = 0;
    BspLump lumps[bspLumpCount];

    static BspHeader read(const uint8_t* p) {
        BspHeader header;
        header.version = readInt32(p);
        for (int32_t i = 0; i < bspLumpCount; ++i) {
            header.lumps[i].offset = readInt32(p + 4 + 8 * i);
            header.lumps[i].length = readInt32(p + 8 + 8 * i);
        }
        return header;
    }
    const BspLump& lump(LumpIndex index) const { return lumps[int32_t(index)]; }
};

struct BspPlane {
    static constexpr size_t byteSize = 20;
    Vec3 normal;
    float distance = 0.0f;
    int32_t type = 0;

    static BspPlane read(const uint8_t* p) { return {readVec3(p), readFloat32(p + 12), readInt32(p + 16)}; }
};

struct BspVertex {
    static constexpr size_t byteSize = 12;
    Vec3 point;

    static BspVertex read(const uint8_t* p) { return {readVec3(p)}; }
};

// Which records a file holds, from its first four bytes: "BSP2" and the
// earlier "2PSB" widen faces and edges; any other value reads as version 29.
enum class BspFormat : int32_t {
    version29 = 0,
    bsp2,
    bsp2Early,  // "2PSB"
};

// bytes must hold at least four bytes.
inline BspFormat bspFormatOf(const uint8_t* bytes) {
    if (std::memcmp(bytes, "BSP2", 4) == 0) return BspFormat::bsp2;
    if (std::memcmp(bytes, "2PSB", 4) == 0) return BspFormat::bsp2Early;
    return BspFormat::version29;
}

// Held wide enough for both formats.
struct BspEdge {
    static constexpr size_t byteSize = 4;
    static constexpr size_t bsp2ByteSize = 8;
    uint32_t startVertex = 0;
    uint32_t endVertex = 0;

    static BspEdge read(const uint8_t* p) { return {readUint16(p), readUint16(p + 2)}; }
    static BspEdge readBsp2(const uint8_t* p) { return {readUint32(p), readUint32(p + 4)}; }
};

// Signed edge reference: e > 0 walks edge e forwards, e <= 0 walks edge -e backwards.
struct BspSurfEdge {
    static constexpr size_t byteSize = 4;
    int32_t edge = 0;

    static BspSurfEdge read(const uint8_t* p) { return {readInt32(p)}; }
};

// Held wide enough for both formats; version 29's 16-bit fields are sign-extended.
struct BspFace {
    static constexpr size_t byteSize = 20;
    static constexpr size_t bsp2ByteSize = 28;
    int32_t planeIndex = 0;
    int32_t side = 0;
    int32_t firstSurfEdge = 0;
    int32_t surfEdgeCount = 0;
    int32_t texInfoIndex = 0;
    uint8_t lightStyles[4] = {0, 0, 0, 0};
    int32_t lightmapOffset = 0;

    static BspFace read(const uint8_t* p) {
        BspFace face;
        face.planeIndex = readInt16(p);
        face.side = readInt16(p + 2);
        face.firstSurfEdge = readInt32(p + 4);
        face.surfEdgeCount = readInt16(p + 8);
        face.texInfoIndex = readInt16(p + 10);
        std::memcpy(face.lightStyles, p + 12, 4);
        face.lightmapOffset = readInt32(p + 16);
        return face;
    }
    static BspFace readBsp2(const uint8_t* p) {
        BspFace face;
        face.planeIndex = readInt32(p);
        face.side = readInt32(p + 4);
        face.firstSurfEdge = readInt32(p + 8);
        face.surfEdgeCount = readInt32(p + 12);
        face.texInfoIndex = readInt32(p + 16);
        std::memcpy(face.lightStyles, p + 20, 4);
        face.lightmapOffset = readInt32(p + 24);
        return face;
    }
};

struct BspTexInfo {
    static constexpr size_t byteSize = 40;
    float s[4] = {0, 0, 0, 0};  // s axis x, y, z, then the s offset
    float t[4] = {0, 0, 0, 0};
    int32_t mipTexIndex = 0;
    int32_t flags = 0;

    static BspTexInfo read(const uint8_t* p) {
        BspTexInfo info;
        for (int i = 0; i < 4; ++i) {
            info.s[i] = readFloat32(p + 4 * i);
            info.t[i] = readFloat32(p + 16 + 4 * i);
        }
        info.mipTexIndex = readInt32(p + 32);
        info.flags = readInt32(p + 36);
        return info;
    }
};

struct BspModel {
    static constexpr size_t byteSize = 64;
    Vec3 mins;
    Vec3 maxs;
    Vec3 origin;
    int32_t headNodes[4] = {0, 0, 0, 0};
    int32_t visLeafCount = 0;
    int32_t firstFace = 0;
    int32_t faceCount = 0;

    static BspModel read(const uint8_t* p) {
        BspModel model;
        model.mins = readVec3(p);
        model.maxs = readVec3(p + 12);
        model.origin = readVec3(p + 24);
        for (int i = 0; i < 4; ++i) model.headNodes[i] = readInt32(p + 36 + 4 * i);
        model.visLeafCount = readInt32(p + 52);
        model.firstFace = readInt32(p + 56);
        model.faceCount = readInt32(p + 60);
        return model;
    }
};

// Head of a texture inside the textures lump; the mip offsets count from the
// start of this head.
struct BspMipTex {
    static constexpr size_t byteSize = 40;
    char name[16] = {};  // NUL-padded, not always NUL-terminated
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipOffsets[4] = {0, 0, 0, 0};

    static BspMipTex read(const uint8_t* p) {
        BspMipTex mip;
        std::memcpy(mip.name, p, 16);
        mip.width = readInt32(p + 16);
        mip.height = readInt32(p + 20);
        for (int i = 0; i < 4; ++i) mip.mipOffsets[i] = readInt32(p + 24 + 4 * i);
        return mip;
    }
    std::string nameText() const {
        const void* end = std::memchr(name, 0, sizeof name);
        return std::string(name, end ? size_t(static_cast<const char*>(end) - name) : sizeof name);
    }
};

// The records of one lump. Only whole records count: trailing bytes of a lump
// whose length is not a multiple of the record size are never read.
// Faces and edges pick their record size and reader by the file's format.
template <typename Record>
struct RecordView {
    const uint8_t* data = nullptr;
    size_t count = 0;
    size_t recordSize = Record::byteSize;
    Record (*reader)(const uint8_t*) = &Record::read;

    bool contains(int64_t index) const { return index >= 0 && uint64_t(index) < count; }
    // index must satisfy contains(index).
    Record operator[](int64_t index) const { return reader(data + size_t(index) * recordSize); }
};

// The lumps the loader reads, and views of their records. Only those lumps
// are read from the file, each byte once however the lumps overlap, so that
// memory follows the lumps rather than the file's size. The constructor
// checks the header and those lumps against the file; `error` says what is
// wrong, and when it is set every view is empty.
struct LevelLumps {
    BspHeader header;
    BspFormat format = BspFormat::version29;
    const char* entityText = nullptr;
    size_t entityLength = 0;
    RecordView<BspPlane> planes;
    const uint8_t* textures = nullptr;
    size_t texturesLength = 0;
    RecordView<BspVertex> vertices;
    RecordView<BspTexInfo> texInfo;
    RecordView<BspFace> faces;
    RecordView<BspEdge> edges;
    RecordView<BspSurfEdge> surfEdges;
    RecordView<BspModel> models;
    std::string error;
    int64_t fileSize = 0;

    explicit LevelLumps(const ByteSource& file);
    LevelLumps(const uint8_t* bytes, size_t length);
    LevelLumps(const LevelLumps&) = delete;
    LevelLumps& operator=(const LevelLumps&) = delete;

private:
    // The bytes read: runs of the file, each covering lumps that overlap.
    std::vector<std::vector<uint8_t>> runs_;
};

}  // namespace levelray
