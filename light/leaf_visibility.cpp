/*
 * Walks a point down the plane tree to its leaf, then tests one bit of that leaf's unpacked row to
 * tell whether a light's leaf may be visible. Whatever cannot be decided counts as visible, so
 * doubt costs a ray rather than a light.
 */
#include "light/leaf_visibility.h"

#include "util/serial.h"

namespace levelray {

LeafVisibility::LeafVisibility() : serial_(util::newSerial()) {}

int32_t LeafVisibility::leafOf(const Vec3& p) const {
    int32_t node = root;
    // A damaged tree may loop: no walk is longer than the node count.
    for (size_t steps = 0; steps <= nodes.size(); ++steps) {
        // Child -1 is leaf 0 and -3 is leaf 2. The extra step in the bound lets a path through
        // every node still decode its leaf.
        if (node < 0) {
            const int32_t leaf = -(node + 1);
            return size_t(leaf) < open.size() ? leaf : -1;
        }
        if (size_t(node) >= nodes.size()) return -1;
        const Node& n = nodes[size_t(node)];
        node = dot(n.normal, p) - n.distance >= 0.0f ? n.children[0] : n.children[1];
    }
    return -1;
}

bool LeafVisibility::unpackRow(int32_t leaf, std::vector<uint8_t>& row) const {
    if (leaf < 0 || size_t(leaf) >= rowStart.size() || rowStart[size_t(leaf)] < 0) return false;
    const size_t bytes = (size_t(visibleLeaves) + 7) / 8;
    row.assign(bytes, 0);
    size_t in = size_t(rowStart[size_t(leaf)]), out = 0;
    while (out < bytes) {
        if (in >= rows.size()) return false;
        const uint8_t b = rows[in++];
        if (b != 0) {
            row[out++] = b;
            continue;
        }
        if (in >= rows.size()) return false;
        // Bytes 5, 0, 3 unpack to 5 and three zeros; a run past the row's end just ends the loop.
        out += rows[in++];  // a run of empty bytes
    }
    return true;
}

bool maySee(const LeafVisibility& vis, int32_t pointLeaf, int32_t lightLeaf) {
    if (pointLeaf <= 0 || lightLeaf <= 0 || lightLeaf > vis.visibleLeaves) return true;
    if (size_t(pointLeaf) >= vis.open.size() || !vis.open[size_t(pointLeaf)] || !vis.open[size_t(lightLeaf)])
        return true;
    struct Cached {
        uint64_t serial = 0;
        int32_t leaf = -1;
        bool valid = false;
        std::vector<uint8_t> row;
    };
    thread_local Cached cached;
    if (cached.serial != vis.serial() || cached.leaf != pointLeaf) {
        cached.serial = vis.serial();
        cached.leaf = pointLeaf;
        // A failed unpack is cached too, so it is not retried for each light.
        cached.valid = vis.unpackRow(pointLeaf, cached.row);
    }
    if (!cached.valid) return true;
    const size_t bit = size_t(lightLeaf - 1);
    // Leaf 10 is bit 9: byte 1, bit 1.
    return (cached.row[bit / 8] >> (bit % 8)) & 1;
}

}  // namespace levelray
