// The level's leaves and which leaves each may see, for leaving out lights a point cannot see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

// The level's division of space into leaves and, for each leaf, the leaves
// its compiler found potentially visible from it. Visibility is conservative:
// a leaf left out of another's set can see no point of it, so a light in it
// casts no ray there.
class LeafVisibility {
public:
    struct Node {
        Vec3 normal;
        float distance = 0.0f;
        int32_t children[2] = {0, 0};  // >= 0: a node; < 0: leaf -(child + 1); front first
    };

    std::vector<Node> nodes;
    int32_t root = 0;
    // Per leaf: whether space in it is empty (not solid), and the start of its
    // row in `rows` (-1: no row, it sees everything).
    std::vector<uint8_t> open;
    std::vector<int64_t> rowStart;
    std::vector<uint8_t> rows;  // run-length rows: leaf 1 is bit 0
    int32_t visibleLeaves = 0;  // bits a row holds

    LeafVisibility();

    // The memory it holds.
    int64_t bytes() const {
        return int64_t(nodes.size() * sizeof(Node) + open.size() + rowStart.size() * sizeof(int64_t) + rows.size());
    }

    // The leaf holding p, or -1 when the walk cannot tell (a damaged tree).
    int32_t leafOf(const Vec3& p) const;
    // Unpacks the row of `leaf` into `row` (one bit per leaf from leaf 1);
    // false when the leaf has no row or the row is damaged.
    bool unpackRow(int32_t leaf, std::vector<uint8_t>& row) const;
    // Identifies this object among all made, so that a cache of rows cannot
    // mistake a later object at the same address for it.
    uint64_t serial() const { return serial_; }

private:
    uint64_t serial_;
};

// Whether leaf `lightLeaf` may be visible from leaf `pointLeaf` (true
// whenever either leaf is unknown, solid or without a row). The point's row
// is kept per thread while the points stay in one leaf.
bool maySee(const LeafVisibility& vis, int32_t pointLeaf, int32_t lightLeaf);

}  // namespace levelray
