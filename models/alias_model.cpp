/*
 * Turns the bytes of alias models and sprites into checked models in memory, and picks the pose,
 * skin image or picture to show at a given time. Both readers walk the bytes with a Cursor, whose
 * reads do no checking, so a `has` covering them must come first. The sections follow one another
 * without offsets, so they have to be read in file order, and a non-empty reason from one stage
 * stops the rest. Each reader clears the caller's model, fills a local one and moves it out only
 * on success, so a failed read leaves an empty model.
 */
#include "models/alias_model.h"

#include <cmath>
#include <cstring>

#include "util/little_endian.h"

namespace levelray {

namespace {

// Record sizes in bytes. Each must match what the reader takes for that record, as one check
// covers all its reads: the 84 are 4 + 4 for magic and version, 24 for scale and origin, 16
// skipped, 24 for the skin size and counts, and 12 for sync type, flags and size.
constexpr size_t aliasHeaderSize = 84;
constexpr size_t texCoordSize = 12;
constexpr size_t triangleSize = 16;
constexpr size_t packedVertexSize = 4;
constexpr size_t frameNameSize = 16;
constexpr size_t spriteHeaderSize = 36;
// Skins, sprite frames and other images are at most this wide and high:
// far beyond any the game draws, and their texel count fits 32 bits.
constexpr int32_t maxImageSide = 16384;

// Reads fields in order from a buffer, remembering the first one that runs
// past its end.
class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    size_t offset() const { return offset_; }
    // Cannot wrap as long as no `take` goes beyond what `has` allowed.
    size_t left() const { return length_ - offset_; }
    // True when `count` items of `size` bytes remain, counted without overflow.
    bool has(int64_t count, size_t size) const {
        // With 100 bytes left and a size of 16, 6 items pass and 7 do not. A negative count from
        // the file fails, and a size of 0 counts as 1 to keep the division defined.
        return count >= 0 && uint64_t(count) <= left() / (size ? size : 1);
    }
    // Moves on without a check of its own. The pointer leads into the caller's buffer, so what
    // must outlive that buffer has to be copied.
    const uint8_t* take(size_t count) {
        const uint8_t* p = bytes_ + offset_;
        offset_ += count;
        return p;
    }
    int32_t int32() { return readInt32(take(4)); }
    float float32() { return readFloat32(take(4)); }

private:
    const uint8_t* bytes_;
    size_t length_;
    size_t offset_ = 0;
};

// The offset is the one behind the last field taken, so a message about a group's count points
// just after it.
std::string at(const Cursor& c) { return " at offset " + std::to_string(c.offset()); }

// Empty when the size is accepted. Both sides are then positive and their product at most 16384 *
// 16384 = 268435456, which the readers rely on when they multiply.
std::string imageSizeFault(const char* what, int32_t width, int32_t height) {
    if (width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide) return std::string();
    return std::string(what) + " size " + std::to_string(width) + " x " + std::to_string(height) +
           " (accepted: 1 to " + std::to_string(maxImageSide) + " a side)";
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The indices are not checked: `pose` must be below poseCount(frame) and `vertex` below
// vertexCount. With 10 vertices, vertex 3 of pose 2 starts at byte (20 + 3) * 4 = 92; a scale of
// 0.5 and an origin of -16 turn a packed 100 into 34.
Vec3 AliasModel::position(size_t frame, size_t vertex, size_t pose) const {
    const uint8_t* p = frames[frame].data() + (pose * size_t(vertexCount) + vertex) * packedVertexSize;
    return Vec3(scale.x * float(p[0]) + translate.x, scale.y * float(p[1]) + translate.y,
                scale.z * float(p[2]) + translate.z);
}

// The count is not stored but follows from the bytes: 10 vertices take 40 bytes a pose, so a frame
// of 120 bytes has 3. An unknown frame or a model without vertices gives 0.
size_t AliasModel::poseCount(size_t frame) const {
    const size_t bytes = size_t(vertexCount) * packedVertexSize;
    return bytes == 0 || frame >= frames.size() ? 0 : frames[frame].size() / bytes;
}

size_t AliasModel::skinImageCount(size_t skin) const {
    const size_t bytes = size_t(skinWidth) * size_t(skinHeight);
    return bytes == 0 || skin >= skins.size() ? 0 : skins[skin].size() / bytes;
}

size_t AliasModel::poseAt(size_t frame, double time) const {
    const size_t poses = poseCount(frame);
    // This also catches a frame out of range, whose pose count is 0.
    if (poses < 2 || frame >= intervals.size()) return 0;
    const double interval = double(intervals[frame]);
    // A group without a usable interval, or a time past counting, stays on its first pose.
    if (!(interval > 0.0) || !(time >= 0.0)) return 0;
    const double steps = time / interval;
    // The bound lies just under 2^53, up to which a double holds whole numbers exactly, and far
    // inside int64, so the cast below is defined.
    if (!(steps < 9.0e15)) return 0;
    // With 3 poses 0.5 s apart, a time of 2.2 gives 4 whole steps and pose 1.
    return size_t(int64_t(steps) % int64_t(poses));
}

size_t AliasModel::skinImageAt(size_t skin, double time) const {
    const size_t images = skinImageCount(skin);
    // The upper limit keeps ten times the time within int64; the negated comparison also turns a
    // NaN away.
    if (images < 2 || !(time >= 0.0) || !(time < 1.0e14)) return 0;
    // Each slot lasts a tenth of a second. Three images fill the four slots as 0, 1, 2, 0, so the
    // first one shows for two slots running when the cycle restarts.
    const size_t slot = size_t(int64_t(time * 10.0) & 3);
    return slot % images;
}

// Unchecked: `image` must be below skinImageCount(skin).
const uint8_t* AliasModel::skinImage(size_t skin, size_t image) const {
    return skins[skin].data() + image * size_t(skinWidth) * size_t(skinHeight);
}

namespace {

// The header's counts of what follows it.
struct AliasCounts {
    int32_t skins = 0;
    int32_t triangles = 0;
    int32_t frames = 0;
};

// The header after "IDPO": the version, scale and origin, the skins' size,
// the counts and the flags, each checked.
std::string readAliasHeader(Cursor& c, size_t length, AliasModel& m, AliasCounts& counts) {
    // This one check covers every read up to the flags and size; the fields' values are judged
    // only after all of them are taken.
    if (!c.has(1, aliasHeaderSize))
        return "file of " + std::to_string(length) + " bytes is shorter than a model header";
    c.take(4);
    const int32_t version = c.int32();
    if (version != 6) return "version " + std::to_string(version) + " (accepted: 6)";
    m.scale.x = c.float32();
    m.scale.y = c.float32();
    m.scale.z = c.float32();
    m.translate.x = c.float32();
    m.translate.y = c.float32();
    m.translate.z = c.float32();
    c.take(16);  // radius, eye position
    counts.skins = c.int32();
    m.skinWidth = c.int32();
    m.skinHeight = c.int32();
    m.vertexCount = c.int32();
    counts.triangles = c.int32();
    counts.frames = c.int32();
    c.take(4);  // sync type
    m.flags = c.int32();
    c.take(4);  // size
    if (!finite(m.scale) || !finite(m.translate)) return "scale or origin is not a finite number";
    if (counts.skins < 1) return "skin count " + std::to_string(counts.skins) + " (accepted: 1 or more)";
    std::string fault = imageSizeFault("skin", m.skinWidth, m.skinHeight);
    if (!fault.empty()) return fault;
    // From here on vertexCount is positive, so it converts to size_t unchanged and a pose is never
    // 0 bytes long.
    if (m.vertexCount < 1) return "vertex count " + std::to_string(m.vertexCount) + " (accepted: 1 or more)";
    if (counts.triangles < 1)
        return "triangle count " + std::to_string(counts.triangles) + " (accepted: 1 or more)";
    if (counts.frames < 1) return "frame count " + std::to_string(counts.frames) + " (accepted: 1 or more)";
    return std::string();
}

// The skins, every image of a group.
std::string readSkins(Cursor& c, int32_t count, AliasModel& m) {
    const size_t skinBytes = size_t(m.skinWidth) * size_t(m.skinHeight);
    // Each skin needs at least its type and one image; the count is checked
    // against the bytes before anything is reserved.
    if (!c.has(count, 4 + skinBytes))
        return std::to_string(count) + " skins of " + std::to_string(skinBytes) + " bytes run past the end";
    m.skins.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const std::string which = "skin " + std::to_string(i);
        if (!c.has(1, 4)) return which + " runs past the end";
        const int32_t type = c.int32();
        int32_t images = 1;
        // Any type other than 0 is read as a group: a count, one interval per image, then the
        // images.
        if (type != 0) {
            if (!c.has(1, 4)) return which + " runs past the end";
            images = c.int32();
            if (images < 1) return which + " is a group of " + std::to_string(images) + " skins" + at(c);
            if (!c.has(images, 4)) return which + " runs past the end";
            // Skipped, since skinImageAt steps by fixed tenths of a second.
            c.take(size_t(images) * 4);  // intervals
        }
        // The check before the loop allowed for one image per skin only, so a group's real size
        // has to be tested here.
        if (!c.has(images, skinBytes)) return which + " runs past the end";
        const uint8_t* image = c.take(size_t(images) * skinBytes);
        // A group's images stay back to back in one vector, which lets skinImageCount divide and
        // skinImage multiply by the image size.
        m.skins.emplace_back(image, image + size_t(images) * skinBytes);
    }
    return std::string();
}

std::string readTexCoords(Cursor& c, AliasModel& m) {
    if (!c.has(m.vertexCount, texCoordSize)) return "texture coordinates run past the end";
    m.texCoords.resize(size_t(m.vertexCount));
    for (AliasModel::TexCoord& t : m.texCoords) {
        // The fields are kept as stored: s and t are not compared with the skin size, so users of
        // the model must expect values outside it.
        t.onSeam = c.int32() != 0;
        t.s = c.int32();
        t.t = c.int32();
    }
    return std::string();
}

// The triangles, each corner checked against the vertex count.
std::string readTriangles(Cursor& c, int32_t count, AliasModel& m) {
    if (!c.has(count, triangleSize)) return "triangles run past the end";
    m.triangles.resize(size_t(count));
    for (size_t i = 0; i < m.triangles.size(); ++i) {
        AliasModel::Triangle& t = m.triangles[i];
        t.facesFront = c.int32() != 0;
        for (int32_t& v : t.vertex) {
            v = c.int32();
            // Once past this test a corner can index texCoords and the packed vertices directly.
            if (v < 0 || v >= m.vertexCount)
                return "triangle " + std::to_string(i) + " uses vertex " + std::to_string(v) + " of " +
                       std::to_string(m.vertexCount);
        }
    }
    return std::string();
}

// The frames' poses, every pose of a group, and each group's first interval.
std::string readFrames(Cursor& c, int32_t count, AliasModel& m) {
    const size_t poseBytes = size_t(m.vertexCount) * packedVertexSize;
    // A pose in the file has 8 bytes of bounds and a 16-byte name before its vertices: 10 vertices
    // make 24 + 40 = 64 bytes.
    const size_t simpleFrameBytes = 2 * packedVertexSize + frameNameSize + poseBytes;
    if (!c.has(count, 4 + simpleFrameBytes))
        return std::to_string(count) + " frames of " + std::to_string(m.vertexCount) + " vertices run past the end";
    m.frames.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const std::string which = "frame " + std::to_string(i);
        if (!c.has(1, 4)) return which + " runs past the end";
        const int32_t type = c.int32();
        int32_t poses = 1;
        float interval = 0.0f;
        if (type != 0) {
            // Covers the pose count and the two packed corners of the group's bounds, 12 bytes in
            // all.
            if (!c.has(1, 4 + 2 * packedVertexSize)) return which + " runs past the end";
            poses = c.int32();
            if (poses < 1) return which + " is a group of " + std::to_string(poses) + " frames" + at(c);
            c.take(2 * packedVertexSize);  // bounds of the group
            if (!c.has(poses, 4)) return which + " runs past the end";
            interval = c.float32();  // the game times the group by its first
            // The first interval is already taken, so poses - 1 remain; for a group of one this
            // moves by nothing.
            c.take(size_t(poses - 1) * 4);
        }
        if (!c.has(poses, simpleFrameBytes)) return which + " runs past the end";
        const uint8_t* pose = c.take(size_t(poses) * simpleFrameBytes);
        std::vector<uint8_t> all;
        all.reserve(size_t(poses) * poseBytes);
        for (int32_t k = 0; k < poses; ++k, pose += simpleFrameBytes) {
            // Bounds and name are left out, so the kept poses lie vertexCount * 4 bytes apart, as
            // position and poseCount assume.
            const uint8_t* vertices = pose + 2 * packedVertexSize + frameNameSize;
            all.insert(all.end(), vertices, vertices + poseBytes);
        }
        m.frames.push_back(std::move(all));
        // Added for single poses too, as 0, so that `intervals` and `frames` share one index.
        m.intervals.push_back(interval);
    }
    return std::string();
}

}  // namespace

std::string readAliasModel(const uint8_t* bytes, size_t length, AliasModel& model) {
    model = AliasModel();
    // The length is tested first so that the comparison never reads beyond a shorter buffer.
    if (length < 4 || std::memcmp(bytes, "IDPO", 4) != 0) return "no alias model (does not begin with IDPO)";
    Cursor c(bytes, length);
    AliasModel m;
    AliasCounts counts;
    std::string reason = readAliasHeader(c, length, m, counts);
    // The order matters beyond the file's layout: the later stages size their records by the skin
    // size and vertex count that the header stage has checked.
    if (reason.empty()) reason = readSkins(c, counts.skins, m);
    if (reason.empty()) reason = readTexCoords(c, m);
    if (reason.empty()) reason = readTriangles(c, counts.triangles, m);
    if (reason.empty()) reason = readFrames(c, counts.frames, m);
    // Data after the frames (a model editor's own block) is ignored, as the game does.
    if (reason.empty()) model = std::move(m);
    return reason;
}

size_t SpriteModel::pictureAt(double time) const {
    const size_t count = more.size() + 1;
    // The first picture lives in the sprite's own fields, hence the 1. A single picture has no
    // `ends` and stays at 0.
    if (count < 2 || ends.size() != count) return 0;
    const float full = ends.back();
    const float t = float(time);
    // The last end is the length of the whole cycle and must be positive. Keeping the number of
    // cycles under 2.0e9 lets it fit the int32 cast below.
    if (!(full > 0.0f) || !(t >= 0.0f) || !(t / full < 2.0e9f)) return 0;
    const float within = t - float(int32_t(t / full)) * full;
    // With ends 1, 3 and 4, a time of 6 is 2 into the second cycle and stops at k = 1, as 3 lies
    // beyond 2. If no earlier end does, the last picture is taken.
    size_t k = 0;
    while (k + 1 < count && !(ends[k] > within)) ++k;
    return k;
}

// Returns a copy, pixels included; a k beyond the group falls back to the first picture.
SpriteModel::Picture SpriteModel::picture(size_t k) const {
    if (k > 0 && k <= more.size()) return more[k - 1];
    return Picture{left, top, width, height, pixels};
}

// Reading stops after frame 0, so further frames are neither kept nor checked.
std::string readSpriteModel(const uint8_t* bytes, size_t length, SpriteModel& sprite) {
    sprite = SpriteModel();
    Cursor c(bytes, length);
    if (length < 4 || std::memcmp(bytes, "IDSP", 4) != 0) return "no sprite (does not begin with IDSP)";
    if (!c.has(1, spriteHeaderSize))
        return "file of " + std::to_string(length) + " bytes is shorter than a sprite header";
    c.take(4);
    const int32_t version = c.int32();
    if (version != 1) return "version " + std::to_string(version) + " (accepted: 1)";
    SpriteModel s;
    s.type = c.int32();
    c.take(12);  // radius, largest width and height
    const int32_t frameCount = c.int32();
    c.take(8);  // beam length, sync type
    if (frameCount < 1) return "frame count " + std::to_string(frameCount) + " (accepted: 1 or more)";
    if (!c.has(1, 4)) return "frame 0 runs past the end";
    const int32_t type = c.int32();
    int32_t pictures = 1;
    if (type != 0) {
        if (!c.has(1, 4)) return "frame 0 runs past the end";
        pictures = c.int32();
        if (pictures < 1) return "frame 0 is a group of " + std::to_string(pictures) + " pictures" + at(c);
        if (!c.has(pictures, 4)) return "frame 0 runs past the end";
        // A group of one is stored like a single picture: its end time is passed over and `ends`
        // stays empty.
        if (pictures > 1) {
            s.ends.reserve(size_t(pictures));
            for (int32_t k = 0; k < pictures; ++k) s.ends.push_back(c.float32());
        } else {
            c.take(4);
        }
    }
    // A single picture and a group's pictures share one layout, 16 bytes of placement and size and
    // then the pixels, so one loop reads both.
    for (int32_t k = 0; k < pictures; ++k) {
        const std::string which = k == 0 ? std::string("frame 0") : "picture " + std::to_string(k) + " of frame 0";
        if (!c.has(1, 16)) return which + " runs past the end";
        SpriteModel::Picture p;
        p.left = c.int32();
        p.top = c.int32();
        p.width = c.int32();
        p.height = c.int32();
        // Must come before the multiplication below, which needs both sides positive.
        std::string fault = imageSizeFault(which.c_str(), p.width, p.height);
        if (!fault.empty()) return fault;
        const size_t pixels = size_t(p.width) * size_t(p.height);
        if (!c.has(1, pixels)) return which + " runs past the end";
        const uint8_t* image = c.take(pixels);
        p.pixels.assign(image, image + pixels);
        // Widened first because the lowest int32 has no positive counterpart in 32 bits.
        if (std::abs(int64_t(p.left)) > maxImageSide || std::abs(int64_t(p.top)) > maxImageSide)
            return which + " is placed " + std::to_string(p.left) + ", " + std::to_string(p.top) +
                   " from its origin (accepted: at most " + std::to_string(maxImageSide) + " each way)";
        // Picture 0 goes into the sprite's own fields and picture k into more[k - 1], the
        // numbering that picture() undoes.
        if (k == 0) {
            s.left = p.left;
            s.top = p.top;
            s.width = p.width;
            s.height = p.height;
            s.pixels = std::move(p.pixels);
        } else {
            s.more.push_back(std::move(p));
        }
    }
    sprite = std::move(s);
    return std::string();
}

}  // namespace levelray
