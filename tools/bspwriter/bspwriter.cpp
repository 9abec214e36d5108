/*
 * Gathers textures, faces, models, entity text and light samples in a LevelWriter and encodes them
 * as the bytes of a level file. The add methods append to member vectors and hand back indices or
 * offsets for later calls to use, so the order of calls matters: a face joins the model begun
 * last, and an alias must follow its target. build() does the encoding: it walks the faces once,
 * numbering planes, texinfo, vertices and edges as it meets them, and fills one byte buffer per
 * lump. It then joins the buffers behind a directory of offsets and lengths. build() leaves the
 * writer unchanged, so more can be added and build() called again.
 */
#include "bspwriter/bspwriter.h"

#include "bspwriter/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace levelray {

namespace bspwriter {

namespace {

constexpr int lumpCount = 15;
// The values are positions in the file's directory and the index into build()'s buffers. The
// numbers skipped here (4, 5, 9, 10, 11) still get a directory entry, of length zero.
enum Lump {
    entities = 0,
    planes = 1,
    textures = 2,
    vertices = 3,
    texInfo = 6,
    faces = 7,
    lighting = 8,
    edges = 12,
    surfEdges = 13,
    models = 14
};

// The maps in build() use these bits as keys, so values match only when they are bit for bit the
// same: 0.0 and -0.0 differ, while a NaN equals itself and cannot upset the map's ordering.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Little-endian byte sink.
struct Bytes {
    std::vector<uint8_t> data;

    void u8(uint8_t v) { data.push_back(v); }
    // Shifting instead of copying memory makes the result independent of the host's byte order:
    // 0x1234 is written as 34 12.
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v) { u32(bitsOf(v)); }
    void vec3(const Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void append(const void* bytes, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), p, p + n);
    }
    // Pads relative to the start of this buffer, so data copied elsewhere stays aligned only if it
    // lands on a multiple of 4.
    void align4() {
        while (data.size() % 4) u8(0);
    }
    size_t size() const { return data.size(); }
};

struct Plane {
    Vec3 normal;
    float distance = 0.0f;
    int32_t type = 0;
};

struct TexInfo {
    TextureAxes axes;
    int32_t mipTex = 0;
    int32_t flags = 0;
};

struct FaceRecord {
    int32_t plane = 0;
    int32_t side = 0;
    int32_t firstSurfEdge = 0;
    int32_t surfEdgeCount = 0;
    int32_t texInfo = 0;
    std::array<uint8_t, 4> styles{{255, 255, 255, 255}};
    int32_t lightOffset = -1;
};

// Record layouts, all in one place; BSP2 widens only faces and edges.
void putPlane(Bytes& out, const Plane& plane) {
    out.vec3(plane.normal);
    out.f32(plane.distance);
    out.i32(plane.type);
}
void putVertex(Bytes& out, const Vec3& point) { out.vec3(point); }
// An edge takes 8 bytes wide and 4 narrow. The narrow casts lose nothing because build() stops at
// 65536 vertices, making 65535 the highest index.
void putEdge(Bytes& out, uint32_t start, uint32_t end, bool wide) {
    if (wide) {
        out.u32(start);
        out.u32(end);
        return;
    }
    out.u16(uint16_t(start));
    out.u16(uint16_t(end));
}
void putSurfEdge(Bytes& out, int32_t edge) { out.i32(edge); }
void putTexInfo(Bytes& out, const TexInfo& info) {
    out.vec3(info.axes.s);
    out.f32(info.axes.sOffset);
    out.vec3(info.axes.t);
    out.f32(info.axes.tOffset);
    out.i32(info.mipTex);
    out.i32(info.flags);
}
// A record is 28 bytes wide and 20 narrow. The narrow casts rely on build() having limited planes,
// texinfo records and corners per face to 32767; the surfedge position and light offset keep 32
// bits in both layouts.
void putFace(Bytes& out, const FaceRecord& face, bool wide) {
    if (wide) {
        out.i32(face.plane);
        out.i32(face.side);
        out.i32(face.firstSurfEdge);
        out.i32(face.surfEdgeCount);
        out.i32(face.texInfo);
    } else {
        out.i16(int16_t(face.plane));
        out.i16(int16_t(face.side));
        out.i32(face.firstSurfEdge);
        out.i16(int16_t(face.surfEdgeCount));
        out.i16(int16_t(face.texInfo));
    }
    for (uint8_t style : face.styles) out.u8(style);
    out.i32(face.lightOffset);
}
// Fixed at 64 bytes in every format: three vectors, then seven integers.
void putModel(Bytes& out, const Vec3& mins, const Vec3& maxs, int32_t firstFace, int32_t faceCount) {
    out.vec3(mins);
    out.vec3(maxs);
    out.vec3(Vec3());
    for (int i = 0; i < 4; ++i) out.i32(0);  // no BSP tree
    out.i32(0);
    out.i32(firstFace);
    out.i32(faceCount);
}
void putMipTex(Bytes& out, const TextureImage& image) {
    char name[16] = {};
    // Copying at most 15 characters into the zeroed field leaves a NUL at the end even for a long
    // name.
    std::memcpy(name, image.name.data(), std::min<size_t>(image.name.size(), 15));
    out.append(name, 16);
    out.i32(image.width);
    out.i32(image.height);
    // Four mip levels, each half the size of the one before, taken by point sampling.
    std::vector<Bytes> levels(4);
    for (int level = 0; level < 4; ++level) {
        int32_t w = image.width >> level, h = image.height >> level;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Texel (x, y) of a level reads the image at (x << level, y << level): in a
                // 16-wide image, texel (3, 1) of level 2 reads 4 * 16 + 12 = 76. An image with too
                // few texels is filled up with index 0 instead of being read past its end.
                size_t source = size_t(y << level) * size_t(image.width) + size_t(x << level);
                levels[level].u8(source < image.texels.size() ? image.texels[source] : 0);
            }
    }
    // Offsets count from the start of the record, whose head is 16 bytes of name, 8 of size and 16
    // of offsets. A 16 by 16 image has levels of 256, 64, 16 and 4 bytes, at 40, 296, 360 and 376.
    uint32_t offset = 40;
    for (const Bytes& level : levels) {
        out.u32(offset);
        offset += uint32_t(level.size());
    }
    for (const Bytes& level : levels) out.append(level.data.data(), level.size());
}


// The usual projection: the axis plane nearest the face carries the texture.
TextureAxes defaultAxes(const Vec3& normal) {
    // Each row holds a facing direction, then the s and t axes used for it. Opposite directions
    // have the same s and t, so the two sides of a wall are projected alike.
    static const Vec3 table[6][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    int best = 0;
    // Lower than a dot product of two unit vectors can be, so the first row is taken at once. The
    // strict comparison below lets the earlier row win a tie: a normal halfway between +z and +x
    // uses the +z row.
    float bestDot = -2.0f;
    for (int i = 0; i < 6; ++i) {
        float d = dot(normal, table[i][0]);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    TextureAxes axes;
    axes.s = table[best][1];
    axes.t = table[best][2];
    return axes;
}

// Serves both the format's limits and wrong references between entries, so callers see
// std::length_error for either.
void require(bool ok, const char* what) {
    if (!ok) throw std::length_error(std::string("bspwriter: ") + what);
}

}  // namespace

// Sums over every edge instead of crossing two, so corners in a straight line do no harm. The
// length is twice the area: (0,0,0), (0,1,0), (1,1,0), (1,0,0) sums to z = -2 and returns z = 2,
// facing the viewer who sees them clockwise. With one or two corners the terms cancel to zero.
Vec3 frontNormal(const std::vector<Vec3>& corners) {
    Vec3 n;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vec3& a = corners[i];
        const Vec3& b = corners[(i + 1) % corners.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return -n;  // Newell's normal is the anticlockwise one
}

std::string vectorValue(const Vec3& v) {
    char text[64];
    // %g keeps six significant digits and drops trailing zeros: 64.0 becomes 64, 0.5 stays 0.5,
    // and 1234567 becomes 1.23457e+06. Three such numbers fit the buffer with room to spare.
    std::snprintf(text, sizeof text, "%g %g %g", double(v.x), double(v.y), double(v.z));
    return text;
}

// The world model exists from the start, so addFace can use models_.back() without a check.
LevelWriter::LevelWriter() { models_.push_back(Model()); }

int32_t LevelWriter::addTexture(TextureImage image) {
    textures_.push_back({false, -1, std::move(image)});
    return int32_t(textures_.size() - 1);
}

int32_t LevelWriter::addSolidTexture(const std::string& name, int32_t width, int32_t height, uint8_t paletteIndex) {
    TextureImage image;
    image.name = name;
    image.width = width;
    image.height = height;
    // A negative width or height gives no texels instead of a huge unsigned count; the size itself
    // is recorded as given.
    image.texels.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), paletteIndex);
    return addTexture(std::move(image));
}

int32_t LevelWriter::addMissingTexture() {
    textures_.push_back({true, -1, {}});
    return int32_t(textures_.size() - 1);
}

// An alias of an alias is stored as an alias of the original: with 1 aliasing 0, an alias of 1
// also stores 0. One lookup is therefore enough in build(), and the target's index is lower than
// the alias's own. The missing flag is copied too, so aliasing a missing entry gives another
// missing one.
int32_t LevelWriter::addTextureAlias(int32_t of) {
    require(of >= 0 && size_t(of) < textures_.size(), "an alias of no texture");
    const Texture& target = textures_[size_t(of)];
    textures_.push_back({target.missing, target.aliasOf >= 0 ? target.aliasOf : of, {}});
    return int32_t(textures_.size() - 1);
}

// A model is a run of neighbouring faces starting at the current end of faces_. Since addFace
// counts towards the last model, an earlier one cannot get more faces once this has been called.
int32_t LevelWriter::beginModel() {
    Model model;
    model.firstFace = int32_t(faces_.size());
    models_.push_back(model);
    return int32_t(models_.size() - 1);
}

void LevelWriter::addFace(FaceDesc face) {
    faces_.push_back(std::move(face));
    models_.back().faceCount++;
}

void LevelWriter::addFace(std::vector<Vec3> corners, int32_t texture) {
    FaceDesc face;
    face.corners = std::move(corners);
    face.texture = texture;
    addFace(std::move(face));
}

std::array<std::vector<Vec3>, 6> boxSides(const Vec3& lo, const Vec3& hi) {
    return {{
        {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
        {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}},
        {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
    }};
}

void LevelWriter::addBox(const Vec3& min, const Vec3& max, int32_t texture, Facing facing) {
    addBox(min, max, BoxTextures{texture, texture, texture, texture, texture, texture}, facing);
}

void LevelWriter::addBox(const Vec3& lo, const Vec3& hi, const BoxTextures& textures, Facing facing) {
    const std::array<std::vector<Vec3>, 6> sides = boxSides(lo, hi);
    const Vec3 outward[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        if (textures[i] < 0) continue;
        std::vector<Vec3> corners = sides[i];
        const Vec3 wanted = facing == Facing::outward ? outward[i] : -outward[i];
        // boxSides does not promise a winding, so the corner order is turned round wherever its
        // front normal points away from the wanted side.
        if (dot(frontNormal(corners), wanted) < 0.0f) std::reverse(corners.begin(), corners.end());
        addFace(std::move(corners), textures[i]);
    }
}

void LevelWriter::addEntity(const KeyValues& pairs) {
    entityText_ += "{\n";
    for (const auto& [key, value] : pairs) entityText_ += "\"" + key + "\" \"" + value + "\"\n";
    entityText_ += "}\n";
}

void LevelWriter::setEntityText(std::string text) { entityText_ = std::move(text); }

// The offset is in bytes and is what FaceDesc::lightOffset expects: after a first call with 100
// bytes returned 0, the next returns 100.
int32_t LevelWriter::addLighting(const std::vector<uint8_t>& samples) {
    const int32_t offset = int32_t(lighting_.size());
    lighting_.insert(lighting_.end(), samples.begin(), samples.end());
    return offset;
}

void LevelWriter::addBspxLump(const std::string& name, std::vector<uint8_t> bytes) {
    bspx_.emplace_back(name, std::move(bytes));
}

std::vector<uint8_t> litFile(const std::vector<uint8_t>& colour, int32_t version) {
    Bytes out;
    out.append("QLIT", 4);
    out.i32(version);
    out.append(colour.data(), colour.size());
    return out.data;
}

// The numbering maps are local and start empty on each call, so the same contents give the same
// bytes. The faces must be written before the directory, since they decide the size of most lumps.
std::vector<uint8_t> LevelWriter::build() const {
    Bytes lumps[lumpCount];

    // Entity text, NUL-terminated as the map compilers write it.
    lumps[entities].append(entityText_.data(), entityText_.size());
    lumps[entities].u8(0);

    // Textures: count, offsets from the lump start, then the records.
    {
        Bytes records;
        // The records begin after the count and one offset per entry. With two 16 by 16 textures
        // the head is 12 bytes and a record 380, so the offsets are 12 and 392.
        const size_t head = 4 + 4 * textures_.size();
        lumps[textures].i32(int32_t(textures_.size()));
        std::vector<int32_t> offsets;
        for (const Texture& texture : textures_) {
            // Tested before the alias, so an alias of a missing entry also gets -1.
            if (texture.missing) {
                offsets.push_back(-1);
            } else if (texture.aliasOf >= 0) {
                // Already present, because an alias comes after its target.
                offsets.push_back(offsets[size_t(texture.aliasOf)]);
            } else {
                offsets.push_back(int32_t(head + records.size()));
                putMipTex(records, texture.image);
                // The head is a multiple of 4 as well, so each record starts on one.
                records.align4();
            }
            lumps[textures].i32(offsets.back());
        }
        lumps[textures].append(records.data.data(), records.size());
    }

    // These map a record's contents to its number. A new record takes the map's size as its number
    // and is appended to its lump in the same step, which keeps lump order and numbering equal;
    // doing one without the other would shift every later reference.
    std::map<std::array<uint32_t, 3>, uint32_t> vertexIndex;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> edgeIndex;
    std::map<std::array<uint32_t, 4>, int32_t> planeIndex;
    std::map<std::array<uint32_t, 10>, int32_t> texInfoIndex;
    const bool wide = format_ != BspFormat::version29;
    // The 16-bit fields of version 29 bound what a file can index.
    const size_t maxVertices = wide ? size_t(INT32_MAX) : 65536;
    // Lower than the vertex limit because these fields are signed in version 29, while edges hold
    // vertex numbers unsigned.
    const size_t maxIndex = wide ? size_t(INT32_MAX) : 32767;
    int32_t edgeCount = 1, surfEdgeCount = 0;
    putEdge(lumps[edges], 0, 0, wide);  // edge 0 is never used: surfedge 0 could not tell its direction

    auto vertexOf = [&](const Vec3& p) {
        std::array<uint32_t, 3> key{bitsOf(p.x), bitsOf(p.y), bitsOf(p.z)};
        auto found = vertexIndex.find(key);
        if (found != vertexIndex.end()) return found->second;
        require(vertexIndex.size() < maxVertices, "too many vertices");
        uint32_t index = uint32_t(vertexIndex.size());
        vertexIndex.emplace(key, index);
        putVertex(lumps[vertices], p);
        return index;
    };
    // Surfedge whose corner vertex is `from`, for the edge from -> to.
    auto surfEdgeOf = [&](uint32_t from, uint32_t to) {
        // A negative surfedge means the edge is walked from its end to its start. If one face
        // walks 5 to 7 and creates edge 1, it gets 1; a neighbour walking 7 to 5 gets -1, and
        // another face walking 5 to 7 gets 1 again.
        auto reverse = edgeIndex.find({to, from});
        if (reverse != edgeIndex.end()) return -reverse->second;
        auto forward = edgeIndex.find({from, to});
        if (forward != edgeIndex.end()) return forward->second;
        int32_t index = edgeCount++;
        edgeIndex.emplace(std::make_pair(from, to), index);
        putEdge(lumps[edges], from, to, wide);
        return index;
    };

    std::vector<std::pair<int32_t, int32_t>> faceEdges;  // first surfedge and count of each face
    for (const FaceDesc& face : faces_) {
        const bool shared = face.sameEdgesAs >= 0;
        // faceEdges has one entry for each face already written, so this also rejects a face that
        // names itself.
        require(!shared || size_t(face.sameEdgesAs) < faceEdges.size(), "a face shares the edges of a later one");
        // A sharing face takes its corners and normal, and so its plane, from the earlier face;
        // texture, axes, styles and light offset remain its own.
        const FaceDesc& desc = shared ? faces_[size_t(face.sameEdgesAs)] : face;
        require(desc.corners.size() <= maxIndex, "too many corners in a face");
        Vec3 normal = lengthSquared(desc.normal) > 0.0f ? desc.normal : frontNormal(desc.corners);
        // Written as a negated comparison so that a NaN is caught along with a zero length.
        // Degenerate faces thus get +z, and normalize has a real length to divide by.
        if (!(lengthSquared(normal) > 0.0f)) normal = Vec3(0, 0, 1);
        normalize(normal);

        // Planes are stored once, facing along their largest positive axis;
        // a face on the other side of one records side 1.
        float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
        // Ties go to x before y and y before z, so a diagonal normal has one definite major axis
        // and side.
        int axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
        float major = axis == 0 ? normal.x : (axis == 1 ? normal.y : normal.z);
        FaceRecord record;
        // A face looking down at z = 64 has normal z = -1, so it records side 1 and a plane with
        // normal z = 1 and distance 64.
        record.side = major < 0.0f ? 1 : 0;
        Plane plane;
        plane.normal = record.side ? -normal : normal;
        plane.distance = desc.corners.empty() ? 0.0f : dot(plane.normal, desc.corners[0]);
        bool axial = (axis == 0 ? ax : (axis == 1 ? ay : az)) == 1.0f;
        // Types 0 to 2 are planes exactly along x, y or z, and 3 to 5 are sloping ones named after
        // their major axis: (1, 0, 0) is type 0, (0.6, 0, 0.8) is type 5.
        plane.type = axial ? axis : axis + 3;
        // The type can be left out of the key because it follows from the normal.
        std::array<uint32_t, 4> planeKey{bitsOf(plane.normal.x), bitsOf(plane.normal.y), bitsOf(plane.normal.z),
                                         bitsOf(plane.distance)};
        auto knownPlane = planeIndex.find(planeKey);
        if (knownPlane == planeIndex.end()) {
            require(planeIndex.size() < maxIndex, "too many planes");
            // The size is read before the insertion, so the first plane gets number 0.
            knownPlane = planeIndex.emplace(planeKey, int32_t(planeIndex.size())).first;
            putPlane(lumps[planes], plane);
        }
        record.plane = knownPlane->second;

        TexInfo info;
        info.axes = face.hasAxes ? face.axes : defaultAxes(normal);
        info.mipTex = face.texture;
        // A face may carry an index outside the directory, which is still written; the check only
        // keeps the name lookup within bounds.
        if (face.texture >= 0 && size_t(face.texture) < textures_.size()) {
            const Texture& named = textures_[size_t(face.texture)];
            // An alias has no image of its own, so the name comes from the entry it points to.
            const std::string& name = textures_[size_t(named.aliasOf >= 0 ? named.aliasOf : face.texture)].image.name;
            if (name.compare(0, 3, "sky") == 0 || name.compare(0, 1, "*") == 0) info.flags = 1;  // not lightmapped
        }
        // Holds every field of the record, as two faces share one only if all ten values agree. A
        // field added to TexInfo must be added here too, or differing records would be merged.
        std::array<uint32_t, 10> infoKey{bitsOf(info.axes.s.x), bitsOf(info.axes.s.y), bitsOf(info.axes.s.z),
                                         bitsOf(info.axes.sOffset), bitsOf(info.axes.t.x), bitsOf(info.axes.t.y),
                                         bitsOf(info.axes.t.z), bitsOf(info.axes.tOffset), uint32_t(info.mipTex),
                                         uint32_t(info.flags)};
        auto knownInfo = texInfoIndex.find(infoKey);
        if (knownInfo == texInfoIndex.end()) {
            require(texInfoIndex.size() < maxIndex, "too many texinfo records");
            knownInfo = texInfoIndex.emplace(infoKey, int32_t(texInfoIndex.size())).first;
            putTexInfo(lumps[texInfo], info);
        }
        record.texInfo = knownInfo->second;

        record.styles = face.styles;
        record.lightOffset = face.lightOffset;
        if (shared) {
            record.firstSurfEdge = faceEdges[size_t(face.sameEdgesAs)].first;
            record.surfEdgeCount = faceEdges[size_t(face.sameEdgesAs)].second;
        } else {
            // surfEdgeCount is the running total, so each face's surfedges form one run: two
            // separate quads get 0 with 4 and 4 with 4.
            record.firstSurfEdge = surfEdgeCount;
            record.surfEdgeCount = int32_t(desc.corners.size());
            for (size_t i = 0; i < desc.corners.size(); ++i) {
                uint32_t from = vertexOf(desc.corners[i]);
                // The remainder closes the outline: the last corner of a quad, i = 3, connects
                // back to corner 0.
                uint32_t to = vertexOf(desc.corners[(i + 1) % desc.corners.size()]);
                putSurfEdge(lumps[surfEdges], surfEdgeOf(from, to));
                ++surfEdgeCount;
            }
        }
        // Recorded for sharing faces as well, since the list is indexed by face number.
        faceEdges.emplace_back(record.firstSurfEdge, record.surfEdgeCount);
        putFace(lumps[faces], record, wide);
    }

    for (const Model& model : models_) {
        // Bounds come from each face's own corners, even where its surfedges are borrowed. A model
        // without corners keeps the default vectors.
        Vec3 mins, maxs;
        bool first = true;
        for (int32_t f = model.firstFace; f < model.firstFace + model.faceCount; ++f)
            for (const Vec3& p : faces_[size_t(f)].corners) {
                if (first) mins = maxs = p;
                first = false;
                mins = Vec3(std::min(mins.x, p.x), std::min(mins.y, p.y), std::min(mins.z, p.z));
                maxs = Vec3(std::max(maxs.x, p.x), std::max(maxs.y, p.y), std::max(maxs.z, p.z));
            }
        putModel(lumps[models], mins, maxs, model.firstFace, model.faceCount);
    }

    lumps[lighting].append(lighting_.data(), lighting_.size());

    Bytes file;
    if (format_ == BspFormat::bsp2)
        file.append("BSP2", 4);
    else if (format_ == BspFormat::bsp2Early)
        file.append("2PSB", 4);
    else
        file.i32(version_);
    // The version or tag takes 4 bytes and each of the 15 directory entries 8, so the first lump
    // starts at 124.
    size_t offset = 4 + 8 * lumpCount;
    for (Bytes& lump : lumps) {
        file.i32(int32_t(offset));
        file.i32(int32_t(lump.size()));
        // Must round as align4 does below, or the offsets would drift from the data. A lump of 10
        // bytes at 124 is listed with length 10, and the next starts at 136.
        offset += (lump.size() + 3) / 4 * 4;
    }
    for (Bytes& lump : lumps) {
        file.append(lump.data.data(), lump.size());
        file.align4();
    }
    if (!bspx_.empty()) {
        // Right after the last standard lump: "BSPX", the count, 32-byte entries, the data.
        file.append("BSPX", 4);
        file.i32(int32_t(bspx_.size()));
        // File position of the first BSPX lump's data: the end of the count just written plus 32
        // bytes for each entry, made up of 24 for the name and 4 each for offset and length.
        size_t at = file.size() + 32 * bspx_.size();
        for (const auto& [name, bytes] : bspx_) {
            char field[24] = {};
            // Longer names are cut. One of exactly 24 characters fills the field and leaves no
            // NUL.
            std::memcpy(field, name.data(), std::min<size_t>(name.size(), sizeof field));
            file.append(field, sizeof field);
            file.i32(int32_t(at));
            file.i32(int32_t(bytes.size()));
            at += (bytes.size() + 3) / 4 * 4;
        }
        for (const auto& lump : bspx_) {
            file.append(lump.second.data(), lump.second.size());
            file.align4();
        }
    }
    return file.data;
}

// build() runs before the call, so if it throws at a limit, nothing has been written. The
// qualified name is needed because this method hides the free function.
bool LevelWriter::writeFile(const std::string& path) const { return bspwriter::writeFile(path, build()); }

}  // namespace bspwriter

}  // namespace levelray
