/*
 * Loads the lumps of a compiled level file into memory and points the typed record views at them.
 * The constructor works in a fixed order: header, bounds check of the used lumps, merging of their
 * byte ranges, reading, and last the views. An early return leaves `error` set and the views
 * untouched, so they stay empty. The views point into `runs_`, which the object owns, so nothing
 * taken from them may outlive it.
 */
#include "level/bsp.h"

#include <algorithm>

namespace levelray {

namespace {

// Gives the names used in error messages; a value outside the enum falls through to "unknown".
const char* lumpName(LumpIndex index) {
    switch (index) {
        case LumpIndex::entities: return "entities";
        case LumpIndex::planes: return "planes";
        case LumpIndex::textures: return "textures";
        case LumpIndex::vertices: return "vertices";
        case LumpIndex::visibility: return "visibility";
        case LumpIndex::nodes: return "nodes";
        case LumpIndex::texInfo: return "texinfo";
        case LumpIndex::faces: return "faces";
        case LumpIndex::lighting: return "lighting";
        case LumpIndex::clipNodes: return "clipnodes";
        case LumpIndex::leaves: return "leaves";
        case LumpIndex::markSurfaces: return "marksurfaces";
        case LumpIndex::edges: return "edges";
        case LumpIndex::surfEdges: return "surfedges";
        case LumpIndex::models: return "models";
    }
    return "unknown";
}

}  // namespace

// The bytes are copied into `runs_` during construction, so the views never point into the
// caller's buffer.
LevelLumps::LevelLumps(const uint8_t* bytes, size_t length) : LevelLumps(*bytesOfBuffer(bytes, length)) {}

LevelLumps::LevelLumps(const ByteSource& file) : fileSize(file.size()) {
    const uint64_t length = uint64_t(fileSize);
    if (length < BspHeader::byteSize) {
        error = "file is " + std::to_string(length) + (length == 1 ? " byte" : " bytes") +
                ", too short for the " + std::to_string(BspHeader::byteSize) + "-byte header";
        return;
    }
    uint8_t head[BspHeader::byteSize];
    if (!file.read(0, head, sizeof head)) {
        error = file.failure().empty() ? "cannot read its header" : file.failure();
        return;
    }
    header = BspHeader::read(head);
    // The format comes from the raw first four bytes, not from `header.version`, and decides the
    // record sizes further down.
    format = bspFormatOf(head);

    // Only the lumps that are read are checked: the others may hold anything.
    const LumpIndex used[] = {LumpIndex::entities, LumpIndex::planes,   LumpIndex::textures,
                              LumpIndex::vertices, LumpIndex::texInfo,  LumpIndex::faces,
                              LumpIndex::edges,    LumpIndex::surfEdges, LumpIndex::models};
    for (LumpIndex index : used) {
        const BspLump& lump = header.lump(index);
        // Both fields are 32-bit, so their sum is taken in 64 bits: offset 2000000000 with length
        // 2000000000 would overflow an int32_t. An empty lump still needs an offset inside the
        // file or exactly at its end.
        int64_t end = int64_t(lump.offset) + int64_t(lump.length);
        if (lump.offset < 0 || lump.length < 0 || uint64_t(end) > length) {
            error = std::string(lumpName(index)) + " lump at offset " + std::to_string(lump.offset) + " with length " +
                    std::to_string(lump.length) + " lies outside the file of " + std::to_string(length) + " bytes";
            return;
        }
    }

    // Lumps may overlap (a hostile file may point them all at one range):
    // the union of their ranges is read, run by run.
    struct Range {
        int64_t start, end;
    };
    std::vector<Range> ranges;
    for (LumpIndex index : used) {
        const BspLump& lump = header.lump(index);
        if (lump.length > 0) ranges.push_back({lump.offset, int64_t(lump.offset) + int64_t(lump.length)});
    }
    // Merging in one pass needs ascending starts, because each range is compared only with the
    // last merged one.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        // Touching ranges join too. Ranges 124-200, 150-300 and 300-340 become the single run
        // 124-340. The maximum keeps the longer end when a range lies wholly inside the run.
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    runs_.reserve(merged.size());
    for (const Range& range : merged) {
        // `runs_[i]` holds the bytes of `merged[i]`; the lookup below relies on the two sharing an
        // index.
        runs_.emplace_back(size_t(range.end - range.start));
        if (!file.read(range.start, runs_.back().data(), runs_.back().size())) {
            // A source that knows why (a damaged member of a compressed archive) says so.
            error = !file.failure().empty() ? file.failure()
                                            : "cannot read its " + std::to_string(range.end - range.start) +
                                                  " bytes at offset " + std::to_string(range.start);
            runs_.clear();
            return;
        }
    }
    // Static, so that the pointer given to empty lumps stays valid after the constructor and is
    // never null.
    static const uint8_t none = 0;
    auto start = [&](LumpIndex index) -> const uint8_t* {
        const BspLump& lump = header.lump(index);
        if (lump.length == 0) return &none;
        // Runs are sorted and disjoint, so the last one starting at or before the offset holds the
        // whole lump. With a run 124-340, a lump at 150 begins 26 bytes into it.
        for (size_t i = merged.size(); i-- > 0;) {
            if (merged[i].start <= lump.offset) return runs_[i].data() + (lump.offset - merged[i].start);
        }
        return &none;
    };
    auto size = [&](LumpIndex index) { return size_t(header.lump(index).length); };
    auto view = [&](auto& records, LumpIndex index) {
        records.data = start(index);
        // The division drops a partial record at the end: 45 bytes of 20-byte faces count as 2.
        records.count = size(index) / records.recordSize;
    };
    entityText = reinterpret_cast<const char*>(start(LumpIndex::entities));
    entityLength = size(LumpIndex::entities);
    textures = start(LumpIndex::textures);
    texturesLength = size(LumpIndex::textures);
    view(planes, LumpIndex::planes);
    view(vertices, LumpIndex::vertices);
    view(texInfo, LumpIndex::texInfo);
    // Size and reader must change before `view` runs for faces and edges, since it divides by
    // `recordSize`. Both BSP2 variants use the same wide records.
    if (format != BspFormat::version29) {
        faces.recordSize = BspFace::bsp2ByteSize;
        faces.reader = &BspFace::readBsp2;
        edges.recordSize = BspEdge::bsp2ByteSize;
        edges.reader = &BspEdge::readBsp2;
    }
    view(faces, LumpIndex::faces);
    view(edges, LumpIndex::edges);
    view(surfEdges, LumpIndex::surfEdges);
    view(models, LumpIndex::models);
}

}  // namespace levelray
