/*
 * Builds small archives on disk with PakWriter and checks what comes back when a path leads
 * through the archive to a member inside it. Each test writes into the fixture's own directory,
 * then hands a path to readPakMember, which folds resolving, opening and reading into one record
 * of status, archive, member and bytes. The tests compare status codes and complete message texts,
 * so rewording a message in the reader breaks them. The damage tests start from a good archive,
 * patch its little-endian fields through getInt32 and setInt32, and write the result out again
 * before reading.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "files/file_source.h"
#include "files/pak.h"
#include "tests/support/read_file.h"
#include "tests/support/write_bytes.h"

namespace levelray {

namespace fs = std::filesystem;
using bspwriter::PakWriter;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Reads four bytes, lowest first, so 00 00 10 00 gives 1048576. The value is put together unsigned
// because shifting a byte into the sign bit of a signed int is not portable. The caller must make
// sure that at + 3 lies inside the vector.
int32_t getInt32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t(bytes[at + i]) << (8 * i);
    return int32_t(bits);
}

// The inverse of getInt32: -64 is stored as c0 ff ff ff. It overwrites in place and never grows
// the vector, so the four bytes must exist already.
void setInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}

// A directory of its own per test, removed afterwards.
class Pak : public testing::Test {
protected:
    // The test name keeps the tests of one run apart and the process id keeps runs at the same
    // time apart. Process ids are reused, so whatever an earlier run left under the same name is
    // removed first.
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = testing::TempDir() + "pak_" + info->name() + "_" + std::to_string(::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

// As long as the name field of a directory entry, which leaves no room for a terminating zero.
const std::string name56(56, 'n');

// What reading the file inside an archive that a path names gives.
struct PakMember {
    // ok; notFound: no archive on the path (`archive` empty), or no such
    // member; invalid: the archive is damaged or names no member.
    Status status{Status::Code::notFound, ""};
    std::string archive;  // the archive on disk, once one is found
    std::string member;
    // Filled only when the member opened. An empty member leaves it empty too, so the status has
    // to tell the two apart.
    std::vector<uint8_t> bytes;
};

// Goes through the same steps as any user of a path: resolve, open, read. A failure at each step
// ends in a different mix of status and archive, and the tests rely on that mix to see how far the
// path got.
PakMember readPakMember(const std::string& path) {
    PakMember got;
    const ResolvedPath resolved = resolvePath(path);
    if (!resolved.status.ok()) {
        got.status = resolved.status;
        // A path can fail to resolve after its archive was found, as with a damaged directory or a
        // path that names no member. The archive is then still reported.
        if (resolved.file.tree) got.archive = resolved.file.diskFile();
        return got;
    }
    // A path with no member part keeps the initial values: notFound, an empty message and an empty
    // archive.
    if (!resolved.file.inArchive()) return got;
    got.archive = resolved.file.diskFile();
    got.member = resolved.file.name;
    const OpenedFile opened = resolved.file.open();
    // A name the archive lacks is notFound; a member that is there but cannot be opened is
    // invalid. The reason is passed on unchanged in both cases.
    if (opened.problem == OpenedFile::Problem::missing) {
        got.status = Status::notFound(opened.reason);
    } else if (!opened.ok()) {
        got.status = Status::invalid(opened.reason);
    } else {
        // A read that fails after a successful open is a test failure in itself, not a status for
        // the callers to compare.
        EXPECT_TRUE(readAllBytes(*opened.bytes, got.bytes));
        got.status = Status();
    }
    return got;
}

// A path inside an archive and what opening it says.
struct Row {
    // What follows the archive's path and one slash.
    std::string rest;
    std::string message;
    Status::Code code = Status::Code::notFound;
};

// One member for each case the tests need: nested folders, no folder, no bytes, a name of full
// width, and a second maps/a.bsp. The order matters, since the first of two equal names is the one
// expected to be read.
PakWriter sampleArchive() {
    PakWriter writer;
    writer.add("maps/a.bsp", bytesOf("first level"));
    writer.add("maps/sub/b.bsp", bytesOf("second level, nested"));
    writer.add("readme.txt", bytesOf("text"));
    writer.add("empty", {});
    writer.add(name56, bytesOf("full-width name"));
    writer.add("maps/a.bsp", bytesOf("shadowed duplicate"));
    return writer;
}

}  // namespace

TEST_F(Pak, ReadsMembersByPath) {
    fs::create_directories(dir + "/data");
    const std::string archive = dir + "/data/game.pak";
    ASSERT_TRUE(sampleArchive().writeFile(archive));

    // Hides the Row of the enclosing namespace, which holds messages where this one holds
    // contents.
    struct Row {
        std::string path;
        std::string member;
        std::string contents;
    };
    const Row rows[] = {
        {archive + "/maps/a.bsp", "maps/a.bsp", "first level"},  // the first of two equal names
        {archive + "/maps/sub/b.bsp", "maps/sub/b.bsp", "second level, nested"},
        {archive + "/readme.txt", "readme.txt", "text"},
        {archive + "/empty", "empty", ""},
        {archive + "/" + name56, name56, "full-width name"},
        {archive + "//maps//sub/b.bsp/", "maps/sub/b.bsp", "second level, nested"},
        {dir + "//data/./game.pak/maps/a.bsp", "maps/a.bsp", "first level"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const PakMember got = readPakMember(row.path);
        ASSERT_EQ(got.status.code, Status::Code::ok) << got.status.message;
        EXPECT_EQ(got.member, row.member);
        EXPECT_EQ(got.status.message, "");
        EXPECT_EQ(got.bytes, bytesOf(row.contents));
    }
    EXPECT_EQ(readPakMember(archive + "/readme.txt").archive, archive);

    // A relative path finds the archive the same way.
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back right after the one
    // read, before the checks and before TearDown removes the directory.
    fs::current_path(dir);
    const PakMember relative = readPakMember("data/game.pak/maps/sub/b.bsp");
    fs::current_path(before);
    EXPECT_EQ(relative.status.code, Status::Code::ok) << relative.status.message;
    // The archive is named as the caller wrote it, not turned into an absolute path.
    EXPECT_EQ(relative.archive, "data/game.pak");
}

TEST_F(Pak, FindsMembersPastTheFirstDirectoryRead) {
    PakWriter writer;
    // Each member holds its own index as text, so reading a neighbouring entry by mistake shows in
    // the bytes.
    for (int i = 0; i < 2500; ++i) writer.add("maps/m" + std::to_string(i) + ".bsp", bytesOf(std::to_string(i)));
    const std::string archive = dir + "/big.pak";
    ASSERT_TRUE(writer.writeFile(archive));
    // At 64 bytes an entry, 1024 entries fill 65536 bytes of directory. The picks are the first
    // and last entry and the pairs on either side of 64 KiB and 128 KiB.
    for (int i : {0, 1023, 1024, 2047, 2048, 2499}) {
        const PakMember got = readPakMember(archive + "/maps/m" + std::to_string(i) + ".bsp");
        ASSERT_EQ(got.status.code, Status::Code::ok) << got.status.message;
        EXPECT_EQ(got.bytes, bytesOf(std::to_string(i)));
    }
    // One past the last index, so the whole directory has to be searched before the answer is no.
    EXPECT_EQ(readPakMember(archive + "/maps/m2500.bsp").status.code, Status::Code::notFound);
}

TEST_F(Pak, NamesTheArchiveAndAMissingMember) {
    fs::create_directories(dir + "/id1");
    const std::string archive = dir + "/id1/pak0.pak";
    ASSERT_TRUE(sampleArchive().writeFile(archive));

    const Row rows[] = {
        {"maps/e1m9.bsp", "archive " + archive + " has no member maps/e1m9.bsp"},
        {"maps/a", "archive " + archive + " has no member maps/a"},          // a prefix of a name
        {"maps", "archive " + archive + " has no member maps"},              // a folder inside
        {"MAPS/A.BSP", "archive " + archive + " has no member MAPS/A.BSP"},  // names are exact
        {name56 + "x", "archive " + archive + " has no member " + name56 + "x"},
        {"", "path names archive " + archive + " but no member of it", Status::Code::invalid},
        {"//", "path names archive " + archive + " but no member of it", Status::Code::invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rest);
        // With an empty rest the path ends in the slash after the archive, and with two slashes it
        // ends in three. Both reach the archive without naming a member, which is invalid and not
        // notFound.
        const PakMember got = readPakMember(archive + "/" + row.rest);
        EXPECT_EQ(got.status.code, row.code);
        EXPECT_EQ(got.status.message, row.message);
        EXPECT_TRUE(got.bytes.empty());
    }
}

// A member that is the whole archive, or holds its directory, would be an
// archive holding the one it is in, again and again: refused with a
// message; the other members read as ever.
TEST_F(Pak, AMemberThatHoldsItsArchiveIsRefused) {
    const std::string archive = dir + "/self.pak";
    writeBytes(archive, bspwriter::selfHoldingPak(bytesOf("the level"), 2));
    const Row rows[] = {
        {"p00.pak", "archive " + archive + ": member p00.pak is refused: it is the archive that holds it"},
        {"p01.pak", "archive " + archive + ": member p01.pak is refused: it is the archive that holds it"},
        {"tail.pak",
         "archive " + archive + ": member tail.pak is refused: it holds the directory of the archive that holds it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rest);
        const PakMember got = readPakMember(archive + "/" + row.rest);
        EXPECT_EQ(got.status.code, Status::Code::invalid);
        EXPECT_EQ(got.status.message, row.message);
    }
    // The refusal concerns single members, so the archive around them must stay usable.
    const PakMember level = readPakMember(archive + "/maps/level.bsp");
    EXPECT_TRUE(level.status.ok()) << level.status.message;
    EXPECT_EQ(level.bytes, bytesOf("the level"));
}

TEST_F(Pak, OtherPathsAreNoArchive) {
    // The first file differs from the archive signature in its fourth byte only; the second ends
    // before a fourth byte.
    writeBytes(dir + "/plain.txt", bytesOf("PACX is not an archive"));
    writeBytes(dir + "/short.pak", bytesOf("PAC"));
    // A folder may carry the extension too: what is on disk decides, not the name.
    fs::create_directories(dir + "/folder.pak/maps");
    writeBytes(dir + "/folder.pak/maps/a.bsp", bytesOf("a file"));
    ASSERT_TRUE(sampleArchive().writeFile(dir + "/game.pak"));

    const std::string paths[] = {
        "",
        "/",
        dir + "/missing.pak/maps/a.bsp",
        dir + "/missing/deeper/maps/a.bsp",
        dir + "/plain.txt/maps/a.bsp",
        dir + "/short.pak/maps/a.bsp",
        dir + "/folder.pak/maps/missing.bsp",
        dir + "/folder.pak/maps/a.bsp",  // a real file: read as such by the loader, never as a member
        dir + "/game.pak",               // the archive itself, no member part
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const PakMember got = readPakMember(path);
        EXPECT_EQ(got.status.code, Status::Code::notFound);
        // An empty archive sets these paths apart from a missing member, which has the same code
        // but names its archive.
        EXPECT_EQ(got.archive, "");
    }
}

TEST_F(Pak, RefusesDamagedArchives) {
    PakWriter writer;
    writer.add("maps/a.bsp", bytesOf("0123456789"));
    writer.add("maps/b.bsp", bytesOf("abc"));
    const std::vector<uint8_t> good = writer.build();
    const int32_t size = int32_t(good.size());
    // The header holds the directory's offset at byte 4 and its length at byte 8. Two members make
    // a directory of 2 * 64 = 128 bytes, the length seen in the messages below.
    const size_t directory = size_t(getInt32(good, 4));
    // maps/a.bsp was added first, so its entry opens the directory. Within an entry the member's
    // offset is at byte 56 and its size at byte 60.
    const size_t entryA = directory;
    const std::string sizeText = std::to_string(size);

    struct Row {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the positions they need
        // come in as arguments.
        void (*damage)(std::vector<uint8_t>& bytes, size_t directory, size_t entry);
        std::string message;  // after "archive <path> is damaged: "
    };
    const Row rows[] = {
        {"truncated header", [](std::vector<uint8_t>& b, size_t, size_t) { b.resize(7); },
         "header is 7 bytes, needs 12"},
        {"directory past the end", [](std::vector<uint8_t>& b, size_t, size_t) { setInt32(b, 4, 1 << 20); },
         "directory of 128 bytes at offset 1048576 lies outside the file of " + sizeText + " bytes"},
        {"directory running past the end", [](std::vector<uint8_t>& b, size_t, size_t) { setInt32(b, 8, 192); },
         "directory of 192 bytes at offset " + std::to_string(directory) + " lies outside the file of " + sizeText +
             " bytes"},
        {"directory near the int32 limit",
         [](std::vector<uint8_t>& b, size_t, size_t) {
             // The offset becomes 2147483584, still a multiple of 64. Adding 128 passes INT32_MAX,
             // and a sum kept in 32 bits would wrap to a negative end that seems to lie inside the
             // file.
             setInt32(b, 4, INT32_MAX - 63);
             setInt32(b, 8, 128);
         },
         "directory of 128 bytes at offset 2147483584 lies outside the file of " + sizeText + " bytes"},
        {"negative directory offset", [](std::vector<uint8_t>& b, size_t, size_t) { setInt32(b, 4, -64); },
         "directory offset -64 is negative"},
        {"negative directory length", [](std::vector<uint8_t>& b, size_t, size_t) { setInt32(b, 8, -64); },
         "directory length -64 is negative"},
        {"partial entry", [](std::vector<uint8_t>& b, size_t, size_t) { setInt32(b, 8, 100); },
         "directory length 100 is not a multiple of 64"},
        {"member past the end", [](std::vector<uint8_t>& b, size_t, size_t e) { setInt32(b, e + 56, 1 << 20); },
         "member maps/a.bsp of 10 bytes at offset 1048576 lies outside the file of " + sizeText + " bytes"},
        {"member running past the end",
         [](std::vector<uint8_t>& b, size_t, size_t e) { setInt32(b, e + 60, int32_t(b.size())); },
         "member maps/a.bsp of " + sizeText + " bytes at offset 12 lies outside the file of " + sizeText +
             " bytes"},
        {"member offset and size overflowing int32",
         [](std::vector<uint8_t>& b, size_t, size_t e) {
             // Offset and size are both 2147483643. Their sum, 4294967286, would be -10 in 32 bits
             // and pass a plain comparison with the file size.
             setInt32(b, e + 56, INT32_MAX - 4);
             setInt32(b, e + 60, INT32_MAX - 4);
         },
         "member maps/a.bsp of 2147483643 bytes at offset 2147483643 lies outside the file of " + sizeText +
             " bytes"},
        {"negative member offset", [](std::vector<uint8_t>& b, size_t, size_t e) { setInt32(b, e + 56, -1); },
         "member maps/a.bsp has the negative offset -1"},
        {"member of 2 GiB or more", [](std::vector<uint8_t>& b, size_t, size_t e) { setInt32(b, e + 60, INT32_MIN); },
         "member maps/a.bsp has the size -2147483648; members of 2 GiB or more are not supported"},
    };
    const std::string archive = dir + "/bad.pak";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh copy for each row, so that every message comes from one kind of damage alone.
        std::vector<uint8_t> bytes = good;
        row.damage(bytes, directory, entryA);
        writeBytes(archive, bytes);
        const PakMember got = readPakMember(archive + "/maps/a.bsp");
        EXPECT_EQ(got.status.code, Status::Code::invalid);
        // Holds because readPakMember reports the archive even when resolving fails.
        EXPECT_EQ(got.archive, archive);
        EXPECT_EQ(got.status.message, "archive " + archive + " is damaged: " + row.message);
        EXPECT_TRUE(got.bytes.empty());
    }

    // A broken entry of another member does not stand in the way.
    std::vector<uint8_t> bytes = good;
    // Gives maps/a.bsp a negative offset, which is refused when that member is asked for, and then
    // asks for maps/b.bsp.
    setInt32(bytes, entryA + 56, -1);
    writeBytes(archive, bytes);
    const PakMember other = readPakMember(archive + "/maps/b.bsp");
    EXPECT_EQ(other.status.code, Status::Code::ok) << other.status.message;
    EXPECT_EQ(other.bytes, bytesOf("abc"));

    // A name filling its whole field, followed directly by the offset, is read
    // as 56 bytes and nothing more.
    PakWriter full;
    full.add(name56, bytesOf("x"));
    writeBytes(archive, full.build());
    // The only member starts right after the 12-byte header, so the byte following the name is 12
    // and cannot pass for a terminating zero.
    EXPECT_EQ(readPakMember(archive + "/" + name56).status.code, Status::Code::ok);
}

TEST_F(Pak, SharedLevelsReadBackAsTheirFiles) {
    const char* levels = std::getenv("LEVELRAY_LEVELS");
    // The levels are not part of the test's own data, so without the variable it is skipped and
    // does not fail.
    if (!levels) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    struct Row {
        const char* file;
        const char* member;
    };
    const Row rows[] = {
        {"brick01.bsp", "maps/brick01.bsp"},
        {"prefab_trains.bsp", "maps/extra/deeper/prefab_trains.bsp"},
        {"pd_heal.bsp", "pd_heal.bsp"},
    };
    PakWriter writer;
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = readFile(std::string(levels) + "/" + row.file);
        // Without this check a level that yields no bytes would compare equal to an empty member
        // below, and the test would prove nothing.
        ASSERT_FALSE(bytes.empty()) << row.file;
        writer.add(row.member, bytes);
    }
    fs::create_directories(dir + "/id1");
    const std::string archive = dir + "/id1/pak0.pak";
    ASSERT_TRUE(writer.writeFile(archive));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        const PakMember got = readPakMember(archive + "/" + row.member);
        ASSERT_EQ(got.status.code, Status::Code::ok) << got.status.message;
        EXPECT_EQ(got.bytes, readFile(std::string(levels) + "/" + row.file));
    }
}

// Whatever the bytes of an archive, a member is read whole from inside the
// file or refused with a reason.
TEST_F(Pak, RandomCorruptionIsRefusedOrRead) {
    PakWriter writer;
    writer.add("maps/a.bsp", std::vector<uint8_t>(300, 'a'));
    // The member read in every round lies between two others, in the data and in the directory.
    writer.add("maps/b.bsp", std::vector<uint8_t>(200, 'b'));
    writer.add("maps/c.bsp", std::vector<uint8_t>(100, 'c'));
    const std::vector<uint8_t> good = writer.build();
    const size_t directory = size_t(getInt32(good, 4));
    const std::string archive = dir + "/noisy.pak";
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(7);
    size_t refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        const int changes = 1 + int(random() % 3);
        // The header positions run from byte 4 to byte 11, which leaves the signature whole; with
        // it broken the file would be no archive at all. The other half of the changes land
        // between the start of the directory and the end of the file.
        for (int i = 0; i < changes; ++i) {
            // Mostly the header and directory, where the offsets live.
            const size_t at = random() % 2 ? 4 + random() % 8 : directory + random() % (bytes.size() - directory);
            // Half the values are arbitrary and the rest are 0xff or 0x80, which turn a field
            // negative when they land in its top byte.
            bytes[at] = uint8_t(random() % 2 ? random() : (random() % 2 ? 0xff : 0x80));
        }
        // Every tenth round also cuts the file, to between 4 bytes and one less than its full
        // length, so the signature survives here too.
        if (round % 10 == 0) bytes.resize(4 + random() % (bytes.size() - 4));
        writeBytes(archive, bytes);
        const PakMember got = readPakMember(archive + "/maps/b.bsp");
        if (got.status.ok()) {
            // A changed offset or size may still describe a range inside the file, so other bytes
            // than the original are allowed, but never more than the file has.
            EXPECT_LE(got.bytes.size(), bytes.size());
        } else {
            EXPECT_NE(got.status.message, "");
            ++refused;
        }
    }
    // Shows that the noise reaches fields that matter: more than 100 of the 400 rounds must end in
    // a refusal.
    EXPECT_GT(refused, 100u);
}

}  // namespace levelray
