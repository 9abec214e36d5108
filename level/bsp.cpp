#include "level/bsp.h"

namespace levelray {

namespace {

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

LevelLumps::LevelLumps(const uint8_t* bytes, size_t length) {
    if (length < BspHeader::byteSize) {
        error = "file is " + std::to_string(length) + (length == 1 ? " byte" : " bytes") +
                ", too short for the " + std::to_string(BspHeader::byteSize) + "-byte header";
        return;
    }
    header = BspHeader::read(bytes);
    format = bspFormatOf(bytes);

    // Only the lumps that are read are checked: the others may hold anything.
    const LumpIndex used[] = {LumpIndex::entities, LumpIndex::planes,   LumpIndex::textures,
                              LumpIndex::vertices, LumpIndex::texInfo,  LumpIndex::faces,
                              LumpIndex::edges,    LumpIndex::surfEdges, LumpIndex::models};
    for (LumpIndex index : used) {
        const BspLump& lump = header.lump(index);
        int64_t end = int64_t(lump.offset) + int64_t(lump.length);
        if (lump.offset < 0 || lump.length < 0 || uint64_t(end) > length) {
            error = std::string(lumpName(index)) + " lump at offset " + std::to_string(lump.offset) + " with length " +
                    std::to_string(lump.length) + " lies outside the file of " + std::to_string(length) + " bytes";
            return;
        }
    }

    auto start = [&](LumpIndex index) { return bytes + header.lump(index).offset; };
    auto size = [&](LumpIndex index) { return size_t(header.lump(index).length); };
    auto view = [&](auto& records, LumpIndex index) {
        records.data = start(index);
        records.count = size(index) / records.recordSize;
    };
    entityText = reinterpret_cast<const char*>(start(LumpIndex::entities));
    entityLength = size(LumpIndex::entities);
    textures = start(LumpIndex::textures);
    texturesLength = size(LumpIndex::textures);
    view(planes, LumpIndex::planes);
    view(vertices, LumpIndex::vertices);
    view(texInfo, LumpIndex::texInfo);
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
