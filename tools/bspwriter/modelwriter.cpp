/*
 * Turns in-memory descriptions of alias models and sprites into file bytes. The helpers append to
 * the end of one output vector, so the sequence of calls is itself the file layout, and dropping
 * or reordering a call shifts everything after it. Values go out as given, without being checked
 * against each other, which lets a caller describe inconsistent files. squareModel only fills in a
 * description; aliasModel is what makes bytes of it.
 */
#include "bspwriter/modelwriter.h"

#include <algorithm>
#include <cstring>

namespace levelray {

namespace modelwriter {

namespace {

// Shifting makes the output little-endian on any host: 0x01020304 is appended as 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putInt(std::vector<uint8_t>& out, int32_t v) { put32(out, uint32_t(v)); }
void putFloat(std::vector<uint8_t>& out, float f) {
    // The bit pattern is copied with memcpy because reading a float through an integer pointer
    // would be undefined behaviour.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(out, bits);
}
void putVec(std::vector<uint8_t>& out, const Vec3& v) {
    putFloat(out, v.x);
    putFloat(out, v.y);
    putFloat(out, v.z);
}
void putVertex(std::vector<uint8_t>& out, const Vertex& v) { out.insert(out.end(), {v.x, v.y, v.z, v.normal}); }

// Only -1 selects the list's size; other values, 0 and other negatives included, reach the header
// unchanged and may disagree with the data.
int32_t countOr(int32_t given, size_t size) { return given != -1 ? given : int32_t(size); }

// Bounds of a pose, as the packed min and max vertices.
void putBounds(std::vector<uint8_t>& out, const std::vector<Vertex>& pose) {
    // Starting from the opposite extremes lets the first vertex set both ends. An empty pose keeps
    // them, giving a minimum of 255 above a maximum of 0.
    Vertex lo{255, 255, 255, 0}, hi{0, 0, 0, 0};
    for (const Vertex& v : pose) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z), 0};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z), 0};
    }
    putVertex(out, lo);
    putVertex(out, hi);
}

void putPose(std::vector<uint8_t>& out, const std::vector<Vertex>& pose, const char* name) {
    putBounds(out, pose);
    // The name field always takes 16 bytes. Copying at most 15 into a zeroed buffer keeps a final
    // NUL and leaves no stray bytes.
    char text[16] = {};
    std::strncpy(text, name, sizeof text - 1);
    out.insert(out.end(), text, text + 16);
    for (const Vertex& v : pose) putVertex(out, v);
}

}  // namespace

std::vector<uint8_t> aliasModel(const AliasModelDesc& m) {
    std::vector<uint8_t> out = {'I', 'D', 'P', 'O'};
    putInt(out, m.version);
    putVec(out, m.scale);
    putVec(out, m.translate);
    putFloat(out, 1.0f);  // radius
    putVec(out, Vec3());  // eye position
    putInt(out, countOr(m.skinCount, m.skins.size()));
    putInt(out, m.skinWidth);
    putInt(out, m.skinHeight);
    putInt(out, countOr(m.vertexCount, m.texCoords.size()));
    putInt(out, countOr(m.triangleCount, m.triangles.size()));
    putInt(out, countOr(m.frameCount, m.frames.size()));
    putInt(out, 0);  // sync type
    putInt(out, m.flags);
    putFloat(out, 1.0f);  // size
    for (const Skin& skin : m.skins) {
        putInt(out, skin.group ? 1 : 0);
        // Only a group carries an image count and intervals. The intervals are running end times,
        // so three images get about 0.1, 0.2 and 0.3. Without the flag, a reader has no count and
        // expects a single image.
        if (skin.group) {
            putInt(out, int32_t(skin.images.size()));
            for (size_t i = 0; i < skin.images.size(); ++i) putFloat(out, 0.1f * float(i + 1));
        }
        for (const std::vector<uint8_t>& image : skin.images) out.insert(out.end(), image.begin(), image.end());
    }
    for (const TexCoord& t : m.texCoords) {
        putInt(out, t.onSeam);
        putInt(out, t.s);
        putInt(out, t.t);
    }
    for (const Triangle& t : m.triangles) {
        putInt(out, t.facesFront);
        for (int32_t v : t.vertex) putInt(out, v);
    }
    for (const Frame& frame : m.frames) {
        putInt(out, frame.group ? 1 : 0);
        if (frame.group) {
            putInt(out, int32_t(frame.poses.size()));
            // An empty group has no poses[0] to read, so an empty pose stands in for it.
            putBounds(out, frame.poses.empty() ? std::vector<Vertex>() : frame.poses[0]);
            for (size_t i = 0; i < frame.poses.size(); ++i) putFloat(out, 0.1f * float(i + 1));
        }
        for (const std::vector<Vertex>& pose : frame.poses) putPose(out, pose, "pose");
    }
    return out;
}

AliasModelDesc squareModel(uint8_t half, uint8_t z, uint8_t texel) {
    AliasModelDesc m;
    // Packed coordinates cannot be negative, so the square is stored from 0 to side and moved back
    // by half. With half = 16, stored 0..32 becomes -16..16. half must be at most 127 for side to
    // fit in a byte.
    m.translate = Vec3(-float(half), -float(half), 0.0f);
    m.skinWidth = 4;
    m.skinHeight = 4;
    m.skins.push_back({false, {std::vector<uint8_t>(16, texel)}});
    const uint8_t side = uint8_t(2 * half);
    m.texCoords = {{0, 0, 0}, {0, 3, 0}, {0, 3, 3}, {0, 0, 3}};
    // Corners (0,0), (side,0), (side,side), (0,side): clockwise seen from above.
    Triangle a, b;
    // The corners are listed counterclockwise from above, so 0, 2, 1 and 0, 3, 2 reverse that.
    // Both triangles share the diagonal from corner 0 to corner 2.
    a.vertex[0] = 0, a.vertex[1] = 2, a.vertex[2] = 1;
    b.vertex[0] = 0, b.vertex[1] = 3, b.vertex[2] = 2;
    m.triangles = {a, b};
    m.frames.push_back({false, {{{0, 0, z, 0}, {side, 0, z, 0}, {side, side, z, 0}, {0, side, z, 0}}}});
    return m;
}

std::vector<uint8_t> sprite(const SpriteDesc& s) {
    std::vector<uint8_t> out = {'I', 'D', 'S', 'P'};
    putInt(out, s.version);
    putInt(out, s.type);
    putFloat(out, 1.0f);  // radius
    putInt(out, s.width);
    putInt(out, s.height);
    // The count is written as given, yet one frame follows whatever it says.
    putInt(out, s.frameCount);
    putFloat(out, 0.0f);  // beam length
    putInt(out, 0);       // sync type
    putInt(out, s.group ? 1 : 0);
    if (s.group) {
        putInt(out, int32_t(1 + s.more.size()));
        for (size_t i = 0; i <= s.more.size(); ++i) putFloat(out, 0.1f * float(i + 1));
    }
    // A group writes 1 + more.size() pictures, matching the count above; otherwise the loop runs
    // once and ignores more. Each picture repeats the same origin and size, whatever the length of
    // its pixels.
    for (size_t i = 0; i <= (s.group ? s.more.size() : 0); ++i) {
        putInt(out, s.left);
        putInt(out, s.top);
        putInt(out, s.width);
        putInt(out, s.height);
        const std::vector<uint8_t>& pixels = i == 0 ? s.pixels : s.more[i - 1];
        out.insert(out.end(), pixels.begin(), pixels.end());
    }
    return out;
}

}  // namespace modelwriter

}  // namespace levelray
