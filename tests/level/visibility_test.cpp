/*
 * Builds a small level file in memory, adds a hand-made leaf tree with compressed visibility rows,
 * and checks what the visibility reader makes of it. The fixture starts from the level writer's
 * output, puts its own data at the end and points the header at it, keeping the offsets. One test
 * queries the sound file; the other patches bytes through those offsets before reading, and
 * expects no result or, for a single unreadable row, a leaf that sees everything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "files/file_source.h"
#include "level/visibility.h"

namespace levelray {

namespace {

void putInt32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putInt16(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
int32_t getInt32(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

enum Lump { planes = 1, visibility = 4, nodes = 5, leaves = 10, models = 14 };

// A one-box level with a tree of one node (plane 0: leaf 1 in front, solid
// leaf 0 behind) and leaves 1 and 2 with rows "sees leaf 1 and 2" and "sees
// nothing", appended to the file the level writer makes.
struct Tree {
    std::vector<uint8_t> bytes;
    // Offsets rather than pointers, since each append may reallocate the bytes.
    size_t nodeAt = 0, leafAt = 0, visAt = 0;

    Tree() {
        bspwriter::LevelWriter w;
        const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
        w.addBox(Vec3(-64, -64, -64), Vec3(64, 64, 64), wall, bspwriter::Facing::inward);
        w.addEntity({{"classname", "worldspawn"}});
        bytes = w.build();
        nodeAt = append(nodes, std::vector<uint8_t>(24, 0));
        // A negative child c names leaf -1 - c, so node indices and leaves share one field.
        putInt16(bytes, nodeAt + 4, -2);  // front: leaf 1
        putInt16(bytes, nodeAt + 6, -1);  // back: leaf 0
        leafAt = append(leaves, std::vector<uint8_t>(3 * 28, 0));
        // A row is an offset into the visibility lump, -1 for none. Leaf 2 starts at byte 1: 0x00
        // followed by the count 0x01 unpacks to one empty byte.
        const int32_t contents[3] = {-2, -1, -1}, rows[3] = {-1, 0, 1};
        for (int i = 0; i < 3; ++i) {
            putInt32(bytes, leafAt + 28 * size_t(i), contents[i]);
            putInt32(bytes, leafAt + 28 * size_t(i) + 4, rows[i]);
        }
        visAt = append(visibility, {0x03, 0x00, 0x01});
        putInt32(bytes, size_t(getInt32(bytes, 4 + 8 * models)) + 52, 2);  // the world's visible leaves
    }

    // Header entry n keeps its offset at 4 + 8n and its length at 8 + 8n, so visibility uses bytes
    // 36 and 40. The lump's former data stays in the file, no longer pointed to.
    size_t append(int lump, const std::vector<uint8_t>& data) {
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), data.begin(), data.end());
        putInt32(bytes, 4 + 8 * size_t(lump), int32_t(at));
        putInt32(bytes, 8 + 8 * size_t(lump), int32_t(data.size()));
        return at;
    }

    std::shared_ptr<const LeafVisibility> read(int64_t budget = int64_t(1) << 30) const {
        return readLeafVisibility(*bytesOfBuffer(bytes.data(), bytes.size()), budget);
    }
};

TEST(LeafVisibilityFile, ReadsTheTreeAndRows) {
    const Tree tree;
    const auto vis = tree.read();
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->nodes.size(), 1u);
    EXPECT_EQ(vis->visibleLeaves, 2);
    std::vector<uint8_t> row;
    ASSERT_TRUE(vis->unpackRow(1, row));
    // Bit 0 stands for leaf 1, as solid leaf 0 has no bit: 0x03 is leaves 1 and 2.
    EXPECT_EQ(row, std::vector<uint8_t>{0x03});
    EXPECT_FALSE(maySee(*vis, 2, 1));
    EXPECT_TRUE(maySee(*vis, 1, 2));
}

TEST(LeafVisibilityFile, DamagedOrOversizedDataIsLeftOut) {
    struct Damage {
        const char* what;
        std::function<void(Tree&)> apply;
    };
    const std::vector<Damage> cases = {
        {"visibility past the end", [](Tree& t) { putInt32(t.bytes, 4 + 8 * visibility, int32_t(t.bytes.size())); }},
        {"negative node length", [](Tree& t) { putInt32(t.bytes, 8 + 8 * nodes, -24); }},
        {"root node past the nodes",
         [](Tree& t) { putInt32(t.bytes, size_t(getInt32(t.bytes, 4 + 8 * models)) + 36, 5); }},
        {"node plane past the planes", [](Tree& t) { putInt32(t.bytes, t.nodeAt, 1 << 20); }},
        {"as many visible leaves as leaves",
         [](Tree& t) { putInt32(t.bytes, size_t(getInt32(t.bytes, 4 + 8 * models)) + 52, 3); }},
        {"no leaves", [](Tree& t) { putInt32(t.bytes, 8 + 8 * leaves, 0); }},
        {"the 2PSB format", [](Tree& t) { std::memcpy(t.bytes.data(), "2PSB", 4); }},
    };
    for (const Damage& c : cases) {
        // A fresh tree for each case, so that one damage cannot hide another.
        Tree tree;
        c.apply(tree);
        EXPECT_FALSE(tree.read()) << c.what;
    }
    EXPECT_FALSE(Tree().read(16)) << "past the memory budget";
    // A row that runs off the end of the lump: that leaf sees everything.
    Tree tree;
    // Offset 2 is the last byte of the three-byte lump, so the zero written there has no count
    // after it. Reading still succeeds, because only this row is lost.
    putInt32(tree.bytes, tree.leafAt + 28 * 2 + 4, 2);
    tree.bytes[tree.visAt + 2] = 0x00;  // a run of empty bytes without its count
    const auto vis = tree.read();
    ASSERT_TRUE(vis);
    std::vector<uint8_t> row;
    EXPECT_FALSE(vis->unpackRow(2, row));
    EXPECT_TRUE(maySee(*vis, 2, 1));
}

}  // namespace

}  // namespace levelray
