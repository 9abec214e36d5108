#include "level/visibility.h"

#include "level/bsp.h"

namespace levelray {

namespace {

constexpr int32_t kSolidContents = -2;

bool inside(const BspLump& lump, size_t length) {
    return lump.offset >= 0 && lump.length >= 0 && int64_t(lump.offset) + int64_t(lump.length) <= int64_t(length);
}

}  // namespace

std::shared_ptr<const LeafVisibility> readLeafVisibility(const uint8_t* bytes, size_t length) {
    if (length < 4 + 8 * size_t(bspLumpCount)) return nullptr;
    const BspFormat format = bspFormatOf(bytes);
    if (format == BspFormat::bsp2Early) return nullptr;
    const bool wide = format == BspFormat::bsp2;
    const BspHeader header = BspHeader::read(bytes);
    const BspLump& planes = header.lump(LumpIndex::planes);
    const BspLump& nodes = header.lump(LumpIndex::nodes);
    const BspLump& leaves = header.lump(LumpIndex::leaves);
    const BspLump& vis = header.lump(LumpIndex::visibility);
    const BspLump& models = header.lump(LumpIndex::models);
    for (const BspLump* lump : {&planes, &nodes, &leaves, &vis, &models})
        if (!inside(*lump, length)) return nullptr;
    const size_t nodeSize = wide ? 44 : 24, leafSize = wide ? 44 : 28, planeSize = 20, modelSize = 64;
    const size_t nodeCount = size_t(nodes.length) / nodeSize, leafCount = size_t(leaves.length) / leafSize;
    const size_t planeCount = size_t(planes.length) / planeSize;
    if (nodeCount == 0 || leafCount < 2 || vis.length == 0 || size_t(models.length) < modelSize) return nullptr;

    auto out = std::make_shared<LeafVisibility>();
    const BspModel world = BspModel::read(bytes + models.offset);
    out->root = world.headNodes[0];
    out->visibleLeaves = world.visLeafCount;
    if (out->root < 0 || size_t(out->root) >= nodeCount) return nullptr;
    if (out->visibleLeaves <= 0 || size_t(out->visibleLeaves) >= leafCount) return nullptr;

    out->nodes.resize(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) {
        const uint8_t* p = bytes + nodes.offset + i * nodeSize;
        const int32_t plane = readInt32(p);
        if (plane < 0 || size_t(plane) >= planeCount) return nullptr;
        const BspPlane bp = BspPlane::read(bytes + planes.offset + size_t(plane) * planeSize);
        LeafVisibility::Node& n = out->nodes[i];
        n.normal = bp.normal;
        n.distance = bp.distance;
        for (int k = 0; k < 2; ++k) n.children[k] = wide ? readInt32(p + 4 + 4 * k) : readInt16(p + 4 + 2 * k);
    }
    out->open.resize(leafCount);
    out->rowStart.resize(leafCount);
    for (size_t i = 0; i < leafCount; ++i) {
        const uint8_t* p = bytes + leaves.offset + i * leafSize;
        const int32_t contents = readInt32(p);
        const int32_t offset = readInt32(p + 4);
        out->open[i] = contents != kSolidContents;
        out->rowStart[i] = offset >= 0 && offset < vis.length ? offset : -1;
    }
    out->rows.assign(bytes + vis.offset, bytes + vis.offset + vis.length);
    return out;
}

}  // namespace levelray
