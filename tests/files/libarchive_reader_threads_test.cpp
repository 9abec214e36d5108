// A member of a ZIP archive inflated ahead on a worker of the run's pool,
// while the caller reads other members, or when read on a pool with no
// worker to spare: the same bytes, and the same refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bspwriter/zipwriter.h"
#include "files/file_source.h"
#include "files/libarchive_reader.h"
#include "tests/support/run_pool.h"

namespace levelray {

using bspwriter::ZipWriter;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 13 + seed) % 241 ^ (i >> 7));
    return bytes;
}

Bytes readAll(const FileTree& tree, const std::string& name, std::string& failure) {
    const OpenedFile opened = tree.open(name);
    Bytes bytes;
    if (!opened.ok() || !readAllBytes(*opened.bytes, bytes)) failure = opened.ok() ? opened.bytes->failure() : opened.reason;
    return bytes;
}

}  // namespace

// In a 7z archive the member read ahead and the one read share the
// archive's one reader. With one thread the member waits for its read;
// with more a worker inflates it.
TEST(ZipReadAhead, TheMemberReadAheadIsTheMemberRead) {
  for (bool sevenZip : {false, true})
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << (sevenZip ? "7z" : "zip") << ", " << threads << " threads");
    const RunPoolSize pool(threads);
    ZipWriter writer;
    if (sevenZip) writer.writeSevenZip();
    for (int i = 0; i < 6; ++i) writer.add("maps/m" + std::to_string(i) + ".bsp", pattern(200000 + 5000 * size_t(i), uint8_t(i)));
    Bytes zip = writer.build();
    const OpenedArchive archive = sevenZip ? openSevenZipArchive(bytesInMemory(zip), "t.7z", "t.7z")
                                           : openZipArchive(bytesInMemory(zip), "t.zip", "t.zip");
    ASSERT_TRUE(archive.status.ok());
    const FileTree& tree = *archive.tree;
    // Each level's successor inflates while the level is read, as a batch
    // runs; one read ahead twice, and one never opened.
    for (int i = 0; i < 6; ++i) {
        const std::string next = "maps/m" + std::to_string((i + 1) % 6) + ".bsp";
        tree.readAhead(next);
        if (i == 2) tree.readAhead(next);
        if (i == 4) continue;
        std::string failure;
        EXPECT_EQ(readAll(tree, "maps/m" + std::to_string(i) + ".bsp", failure), pattern(200000 + 5000 * size_t(i), uint8_t(i)))
            << failure;
    }
    tree.readAhead("maps/none.bsp");
  }
}

TEST(ZipReadAhead, DamageFoundAheadIsToldWhenRead) {
    ZipWriter writer;
    writer.add("maps/a.bsp", pattern(50000, 1));
    Bytes zip = writer.build();
    zip[100] ^= 0x5a;  // inside the deflated data
    const OpenedArchive archive = openZipArchive(bytesInMemory(zip), "t.zip", "t.zip");
    ASSERT_TRUE(archive.status.ok());
    archive.tree->readAhead("maps/a.bsp");
    std::string failure;
    EXPECT_TRUE(readAll(*archive.tree, "maps/a.bsp", failure).empty());
    EXPECT_EQ(failure.rfind("archive t.zip is damaged: member maps/a.bsp ", 0), 0u) << failure;
}

}  // namespace levelray
