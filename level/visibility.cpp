/*
 * Loads the world's node tree, leaf flags and visibility rows from a level file into one
 * LeafVisibility. The header comes first, then the cost is weighed against the caller's limit
 * before a lump is loaded. Planes are copied into the nodes that use them, so their lump is not
 * kept. A failed check at any step gives null, so the caller gets a complete result or none.
 */
#include "level/visibility.h"

#include <vector>

#include "level/bsp.h"
#include "files/file_source.h"

namespace levelray {

namespace {

constexpr int32_t kSolidContents = -2;

bool readLump(const ByteSource& file, const BspLump& lump, std::vector<uint8_t>& bytes) {
    // Added as 64-bit values, since two large int32 fields could overflow and slip past the size
    // test.
    if (lump.offset < 0 || lump.length < 0 || int64_t(lump.offset) + int64_t(lump.length) > file.size()) return false;
    bytes.resize(size_t(lump.length));
    // An empty lump succeeds without a read, as an empty vector's data() may be null.
    return bytes.empty() || file.read(lump.offset, bytes.data(), bytes.size());
}

}  // namespace

std::shared_ptr<const LeafVisibility> readLeafVisibility(const ByteSource& file, int64_t maxBytes) {
    uint8_t head[4 + 8 * bspLumpCount];
    if (file.size() < int64_t(sizeof head) || !file.read(0, head, sizeof head)) return nullptr;
    const BspFormat format = bspFormatOf(head);
    if (format == BspFormat::bsp2Early) return nullptr;
    // Chooses the record sizes below and the width of the child indices.
    const bool wide = format == BspFormat::bsp2;
    const BspHeader header = BspHeader::read(head);
    const BspLump& nodeLump = header.lump(LumpIndex::nodes);
    const BspLump& leafLump = header.lump(LumpIndex::leaves);
    const BspLump& visLump = header.lump(LumpIndex::visibility);
    const BspLump& planeLump = header.lump(LumpIndex::planes);
    const BspLump& modelLump = header.lump(LumpIndex::models);
    const size_t nodeSize = wide ? 44 : 24, leafSize = wide ? 44 : 28, planeSize = 20, modelSize = 64;
    if (nodeLump.length <= 0 || leafLump.length <= 0 || visLump.length <= 0 || modelLump.length < int32_t(modelSize))
        return nullptr;
    // What the lumps read and the records made of them may cost.
    const int64_t cost = 2 * (int64_t(nodeLump.length) + int64_t(leafLump.length) + int64_t(planeLump.length)) +
                         int64_t(visLump.length);
    // The lumps turned into records count twice, the visibility bytes once because their buffer is
    // handed over whole. Nodes, leaves and planes of 72000 bytes with 50000 of visibility cost
    // 194000.
    if (cost > maxBytes) return nullptr;
    std::vector<uint8_t> nodes, leaves, vis, planes, model;
    BspLump firstModel = modelLump;
    // Only the first model, the world, is wanted; the length test above ensures that one whole
    // record is there.
    firstModel.length = int32_t(modelSize);
    if (!readLump(file, nodeLump, nodes) || !readLump(file, leafLump, leaves) || !readLump(file, visLump, vis) ||
        !readLump(file, planeLump, planes) || !readLump(file, firstModel, model))
        return nullptr;
    // The division rounds down, so a partial record at a lump's end is ignored.
    const size_t nodeCount = nodes.size() / nodeSize, leafCount = leaves.size() / leafSize;
    const size_t planeCount = planes.size() / planeSize;
    if (nodeCount == 0 || leafCount < 2) return nullptr;

    auto out = std::make_shared<LeafVisibility>();
    const BspModel world = BspModel::read(model.data());
    out->root = world.headNodes[0];
    out->visibleLeaves = world.visLeafCount;
    if (out->root < 0 || size_t(out->root) >= nodeCount) return nullptr;
    // Leaf 0 is not among the visible leaves, so with 100 leaves at most 99 are accepted.
    if (out->visibleLeaves <= 0 || size_t(out->visibleLeaves) >= leafCount) return nullptr;

    out->nodes.resize(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) {
        const uint8_t* p = nodes.data() + i * nodeSize;
        const int32_t plane = readInt32(p);
        // One node with a bad plane index discards the whole result, since the plane is read right
        // after.
        if (plane < 0 || size_t(plane) >= planeCount) return nullptr;
        const BspPlane bp = BspPlane::read(planes.data() + size_t(plane) * planeSize);
        LeafVisibility::Node& n = out->nodes[i];
        n.normal = bp.normal;
        n.distance = bp.distance;
        // The two children lie at bytes 4 and 8 in wide records, at 4 and 6 otherwise.
        for (int k = 0; k < 2; ++k) n.children[k] = wide ? readInt32(p + 4 + 4 * k) : readInt16(p + 4 + 2 * k);
    }
    out->open.resize(leafCount);
    out->rowStart.resize(leafCount);
    for (size_t i = 0; i < leafCount; ++i) {
        const uint8_t* p = leaves.data() + i * leafSize;
        const int32_t contents = readInt32(p);
        const int32_t offset = readInt32(p + 4);
        out->open[i] = contents != kSolidContents;
        // A leaf without a usable row gets -1: with 500 visibility bytes, offset 499 is kept and
        // 500 is not.
        out->rowStart[i] = offset >= 0 && size_t(offset) < vis.size() ? offset : -1;
    }
    // Moved only after the loop, which still needs the size of vis to check offsets.
    out->rows = std::move(vis);
    return out;
}

}  // namespace levelray
