/*
 * Turns the raw lighting data of a level into checked values: it finds the appended BSPX lumps,
 * validates the luxel shifts and colour samples, works out where each face's samples lie and sets
 * the scale of each light style. The directory reader only records where lumps lie; the caller
 * fetches their bytes and hands them to the readers here. Those return a reason on refusal and an
 * empty string on success, and write their output only after every check has passed.
 * switchOffStyles and showLightStylesAt share the styleScale array, and the second relies on what
 * the first left in 32 to 62.
 */
#include "level/light_lumps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "geometry/game_clock.h"
#include "level/entities.h"
#include "util/ascii.h"

namespace levelray {

namespace {

constexpr size_t bspxEntrySize = 32;  // 24-byte name, offset, length
constexpr size_t bspxNameSize = 24;
// Shift 7 makes a luxel of 128 texels, the largest accepted.
constexpr int maxLuxelShift = 7;
// Samples per axis; a map compiler's lightmaps stay far below this.
constexpr double maxLightmapSide = 4096.0;

// Lowest and highest coordinate of the corners along one texture axis, in double.
void axisExtent(const std::vector<Vec3>& corners, const Vec3& axis, float offset, double& low, double& high) {
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vec3& v = corners[i];
        // The product of two floats is exact in double, so a corner on a luxel boundary is less
        // likely to be rounded into the neighbouring sample.
        const double c = ((double(v.x) * double(axis.x) + double(v.y) * double(axis.y)) + double(v.z) * double(axis.z)) +
                         double(offset);
        if (i == 0 || c < low) low = c;
        if (i == 0 || c > high) high = c;
    }
}

// Samples along one axis and the texture coordinate of the first; false when
// the count lies outside 1 .. maxLightmapSide.
bool axisSamples(const std::vector<Vec3>& corners, const Vec3& axis, float offset, double luxel, int32_t& count,
                 float& texMin) {
    double low = 0.0, high = 0.0;
    axisExtent(corners, axis, offset, low, high);
    // The extent is widened outward to whole luxels. With luxel 16, coordinates 5 to 40 give first
    // 0 and last 3, so count is 4 and texMin 0.
    const double first = std::floor(low / luxel);
    const double last = std::ceil(high / luxel);
    const double span = last - first;
    // Written as a negated acceptance so that a NaN span fails too. It must come before the cast,
    // since converting an out-of-range double to int32_t is undefined.
    if (!(span >= 0.0 && span + 1.0 <= maxLightmapSide)) return false;
    count = int32_t(span) + 1;
    texMin = float(first * luxel);
    return true;
}

// Size of a ".lit" file for a lighting lump of lightingLength bytes.
int64_t litFileSize(size_t lightingLength) { return litHeaderSize + 3 * int64_t(lightingLength); }

std::string bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

const BspxLump* BspxDirectory::find(const std::string& name) const {
    // The search runs on after a match, so a later duplicate replaces an earlier one.
    const BspxLump* found = nullptr;
    for (const BspxLump& lump : lumps)
        if (lump.name == name) found = &lump;
    return found;
}

BspxDirectory readBspxDirectory(const ByteSource& file, const BspHeader& header) {
    BspxDirectory directory;
    int64_t end = 0;
    // The sum is taken in 64 bits because two large int32 fields would overflow. Starting from 0
    // keeps negative fields from pulling the end below the file's start.
    for (const BspLump& lump : header.lumps) end = std::max(end, int64_t(lump.offset) + int64_t(lump.length));
    // Rounds up to a multiple of 4: an end of 1001 gives 1004, while 1000 stays 1000.
    const int64_t start = (end + 3) / 4 * 4;
    const int64_t size = file.size();
    uint8_t head[8];
    // Lacking the signature is normal for a level, so this returns an empty directory without an
    // error.
    if (start + 8 > size || !file.read(start, head, sizeof head) || std::memcmp(head, "BSPX", 4) != 0)
        return directory;

    const int32_t count = readInt32(head + 4);
    // Whole entries that fit after the 8-byte head: 100 bytes left hold 3. Bounding count by this
    // keeps every read below inside the file.
    const int64_t room = (size - start - 8) / int64_t(bspxEntrySize);
    if (count < 0 || count > room) {
        directory.error = "BSPX directory at offset " + std::to_string(start) + " lists " + std::to_string(count) +
                          " lumps but the file has room for " + std::to_string(room);
        return directory;
    }
    // Reading in blocks caps the buffer at 32 KiB, however many entries the directory lists.
    constexpr int32_t entriesPerRead = 1024;
    std::vector<uint8_t> entries(size_t(std::min(count, entriesPerRead)) * bspxEntrySize);
    for (int32_t first = 0; first < count; first += entriesPerRead) {
        const int32_t n = std::min(entriesPerRead, count - first);
        if (!file.read(start + 8 + int64_t(first) * int64_t(bspxEntrySize), entries.data(),
                       size_t(n) * bspxEntrySize)) {
            directory.lumps.clear();
            directory.error = "BSPX directory at offset " + std::to_string(start) + " cannot be read";
            return directory;
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* entry = entries.data() + size_t(i) * bspxEntrySize;
            // A name that fills all 24 bytes has no NUL, and its length is then taken as the full
            // field.
            const void* nul = std::memchr(entry, 0, bspxNameSize);
            BspxLump lump;
            lump.name.assign(reinterpret_cast<const char*>(entry),
                             nul ? size_t(static_cast<const uint8_t*>(nul) - entry) : bspxNameSize);
            if (lump.name != "RGBLIGHTING" && lump.name != "LMSHIFT") continue;
            // Offset and length are stored as found, possibly negative or past the end of the
            // file; SceneBuilder::extraLump checks them before reading.
            lump.offset = readInt32(entry + bspxNameSize);
            lump.length = readInt32(entry + bspxNameSize + 4);
            // The last of a name counts, as find gives it.
            auto same = std::find_if(directory.lumps.begin(), directory.lumps.end(),
                                     [&](const BspxLump& kept) { return kept.name == lump.name; });
            if (same != directory.lumps.end()) directory.lumps.erase(same);
            directory.lumps.push_back(std::move(lump));
        }
    }
    return directory;
}

std::string readLuxelShifts(const uint8_t* lump, int64_t lumpLength, size_t faceCount, std::vector<uint8_t>& shifts) {
    // A longer lump is accepted and its extra bytes ignored. This test must precede the loop,
    // which reads one byte per face.
    if (lumpLength < int64_t(faceCount))
        return "LMSHIFT lump of " + bytes(lumpLength) + " has less than one byte for each of the " +
               std::to_string(faceCount) + " faces";
    for (size_t i = 0; i < faceCount; ++i) {
        if (lump[i] > maxLuxelShift)
            return "face " + std::to_string(i) + " has luxel shift " + std::to_string(lump[i]) + " (accepted: 0 to " +
                   std::to_string(maxLuxelShift) + ")";
    }
    shifts.assign(lump, lump + faceCount);
    return std::string();
}

FaceLightmap faceLightmap(const BspFace& face, const std::vector<Vec3>& corners, const Material& material,
                          int luxelShift, size_t lightingLength) {
    FaceLightmap none;
    if (face.lightmapOffset < 0 || face.lightStyles[0] == 255 || corners.empty()) return none;

    FaceLightmap map;
    map.offset = face.lightmapOffset;
    // Slots are filled up to the first 255: styles 0, 32, 255, 255 give two. The bound is tested
    // first so that the index stays inside the array.
    while (map.slots < FaceLightmap::maxSlots && face.lightStyles[map.slots] != 255) {
        map.styles[map.slots] = face.lightStyles[map.slots];
        ++map.slots;
    }
    const double luxel = double(1 << luxelShift);
    map.luxelSize = float(luxel);
    if (!axisSamples(corners, material.sAxis, material.sOffset, luxel, map.width, map.texMinS)) return none;
    if (!axisSamples(corners, material.tAxis, material.tOffset, luxel, map.height, map.texMinT)) return none;
    // One byte per sample, each slot holding a full width by height block. Offset 100 with 2 slots
    // of 4 x 3 ends at 124; 64-bit arithmetic keeps a large offset from wrapping.
    const int64_t end = int64_t(map.offset) + int64_t(map.slots) * int64_t(map.width) * int64_t(map.height);
    if (end > int64_t(lightingLength)) return none;
    return map;
}

void switchOffStyles(const std::vector<Entity>& entities, BakedLighting& lighting) {
    constexpr int firstSwitchable = 32, lastSwitchable = 63;
    for (const Entity& entity : entities) {
        if (!util::startsWith(entity.get(EntityKey::classname).value, "light")) continue;
        const EntityKeys keys = entity.keys();
        int32_t s = 0, f = 0;
        if (!keys.decimal("style", s) || !keys.decimal("spawnflags", f)) continue;
        // The range test also guards the array index, since the style number comes straight from
        // the entity text.
        if (s >= firstSwitchable && s <= lastSwitchable && (f & 1)) lighting.styleScale[s] = 0.0f;
    }
}

void showLightStylesAt(const std::vector<Entity>& entities, double time, BakedLighting& lighting) {
    for (int s = 0; s < 12; ++s) lighting.styleScale[s] = styleScaleAt(standardLightStyle(s), time);
    for (int s = 12; s < 32; ++s) lighting.styleScale[s] = 1.0f;
    // Worldspawn sets 63 to "a"; a named light of that style sets its own.
    bool named63 = false;
    for (const Entity& entity : entities) {
        if (!util::startsWith(entity.get(EntityKey::classname).value, "light") || !entity.has(EntityKey::targetname))
            continue;
        int32_t s = 0;
        if (entity.keys().decimal("style", s) && s == 63) named63 = true;
    }
    // Without a named light of style 63 this overwrites even a 0 that switchOffStyles stored
    // there.
    if (!named63) lighting.styleScale[63] = styleScaleAt("a", time);
}

std::string readLumpColour(const uint8_t* lump, int64_t lumpLength, size_t lightingLength, std::vector<uint8_t>& colour) {
    const int64_t wanted = 3 * int64_t(lightingLength);
    // The length is compared before lump is touched: for a mismatched lump the loader passes an
    // empty buffer with the lump's real length.
    if (lumpLength != wanted)
        return "RGBLIGHTING lump of " + bytes(lumpLength) + " does not match the lighting lump of " +
               bytes(int64_t(lightingLength)) + " (accepted: " + bytes(wanted) + ")";
    colour.assign(lump, lump + lumpLength);
    return std::string();
}

std::string checkLitFile(const uint8_t* head, size_t headLength, int64_t fileSize, size_t lightingLength) {
    // The length tests come before the reads they protect, so a file shorter than its header is
    // refused without reading past head.
    if (headLength < 4 || std::memcmp(head, "QLIT", 4) != 0) return "file does not start with QLIT";
    if (headLength < 8) return "file of " + bytes(fileSize) + " ends inside its header";
    const int32_t version = readInt32(head + 4);
    if (version != 1) return "version " + std::to_string(version) + " (accepted: 1)";
    // A lighting lump of 1000 bytes calls for a file of 3008.
    const int64_t wanted = litFileSize(lightingLength);
    if (fileSize != wanted)
        return "file of " + bytes(fileSize) + " does not match the lighting lump of " + bytes(int64_t(lightingLength)) +
               " (accepted: " + bytes(wanted) + ")";
    return std::string();
}

std::string litPathOf(const std::string& levelPath) {
    // A path without an extension gets ".lit" appended.
    return std::filesystem::path(levelPath).replace_extension(".lit").string();
}

}  // namespace levelray
