// The ZIP reader on archives the tests build: sound ones, and ones damaged,
// encrypted, truncated, with unsafe names or with sizes that lie.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "bspwriter/zipwriter.h"
#include "files/file_source.h"
#include "level/loader.h"
#include "files/libarchive_reader.h"

namespace levelray {

using bspwriter::PakWriter;
using bspwriter::ZipWriter;
using Bytes = std::vector<uint8_t>;

namespace {

// Bytes that deflate well but not to nothing.
Bytes pattern(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 7 + seed) % 251 ^ (i >> 9));
    return bytes;
}

OpenedArchive openZip(const Bytes& bytes, const ZipLimits& limits = ZipLimits()) {
    return openZipArchive(bytesInMemory(bytes), "t.zip", "t.zip", limits);
}

// What reading a member gives: its bytes, or the reason it cannot be read.
struct MemberRead {
    bool ok = false;
    Bytes bytes;
    std::string reason;
};

MemberRead readMember(const FileTree& tree, const std::string& name) {
    MemberRead r;
    const OpenedFile opened = tree.open(name);
    if (!opened.ok()) {
        r.reason = opened.reason;
        return r;
    }
    r.ok = readAllBytes(*opened.bytes, r.bytes);
    if (!r.ok) r.reason = opened.bytes->failure();
    return r;
}

void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Where the records of a kind begin ("PK\1\2": central directory entries,
// "PK\3\4": local headers, "PK\7\8": data descriptors).
std::vector<size_t> records(const Bytes& b, uint8_t kind) {
    std::vector<size_t> found;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == kind && b[i + 3] == kind + 1) found.push_back(i);
    return found;
}

// The inflated size of the first member changed wherever the archive gives
// it: its local header, its data descriptor and its directory entry.
Bytes withClaimedSize(Bytes zip, uint32_t size) {
    set32(zip, records(zip, 3)[0] + 22, size);
    if (!records(zip, 7).empty()) set32(zip, records(zip, 7)[0] + 12, size);
    set32(zip, records(zip, 1)[0] + 24, size);
    return zip;
}

}  // namespace

TEST(Zip, ListsAndReadsMembersStoredOrDeflated) {
    ZipWriter writer;
    writer.addFolder("maps/");
    writer.add("maps/b.bsp", pattern(300000, 2));
    writer.add("maps/a.BSP", pattern(5000, 1));
    writer.add("maps/a.lit", pattern(10, 3));
    writer.add("readme.txt", {'h', 'i'});
    writer.add("empty.bsp", {});
    const Bytes zip = writer.build();
    ASSERT_TRUE(isZipHead(zip.data(), zip.size()));

    const OpenedArchive archive = openZip(zip);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(archive.tree->list(".bsp").names, (std::vector<std::string>{"empty.bsp", "maps/a.BSP", "maps/b.bsp"}));
    EXPECT_EQ(archive.tree->list("").names.size(), 5u) << "the folder entry holds no file";
    EXPECT_EQ(archive.tree->shownName("maps/a.lit"), "t.zip/maps/a.lit");

    for (const auto& [name, expected] : std::vector<std::pair<std::string, Bytes>>{
             {"maps/b.bsp", pattern(300000, 2)}, {"maps/a.BSP", pattern(5000, 1)}, {"empty.bsp", {}}}) {
        SCOPED_TRACE(name);
        const MemberRead r = readMember(*archive.tree, name);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.bytes, expected);
    }

    // Read a piece at a time, out of order, as the loaders and the archive
    // readers inside archives read.
    const OpenedFile big = archive.tree->open("maps/b.bsp");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.bytes->size(), 300000);
    const Bytes expected = pattern(300000, 2);
    for (int64_t offset : {0, 4, 299990, 1000, 262143}) {
        uint8_t piece[10];
        ASSERT_TRUE(big.bytes->read(offset, piece, sizeof piece));
        EXPECT_EQ(0, std::memcmp(piece, expected.data() + offset, sizeof piece)) << offset;
    }
    uint8_t past[2];
    EXPECT_FALSE(big.bytes->read(299999, past, 2));

    EXPECT_EQ(archive.tree->open("maps/c.bsp").problem, OpenedFile::Problem::missing);
    EXPECT_EQ(archive.tree->open("maps/c.bsp").reason, "archive t.zip has no member maps/c.bsp");
    EXPECT_EQ(archive.tree->open("maps").problem, OpenedFile::Problem::notRegular);
}

TEST(Zip, StoredMembersReadAsTheyAre) {
    ZipWriter writer(true);
    writer.add("maps/a.bsp", pattern(70000, 1));
    writer.add("maps/b.bsp", {});
    const OpenedArchive archive = openZip(writer.build());
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(readMember(*archive.tree, "maps/a.bsp").bytes, pattern(70000, 1));
    EXPECT_TRUE(readMember(*archive.tree, "maps/b.bsp").ok);
}

// Names beyond ASCII, as stored (a DOS code page) and flagged as UTF-8,
// are read as their bytes, whatever the locale.
TEST(Zip, NamesBeyondAsciiAreTheirBytes) {
    ZipWriter writer;
    writer.add("maps/aXb.bsp", pattern(100, 1));
    writer.add("maps/cYd.bsp", pattern(100, 2));
    Bytes zip = writer.build();
    for (size_t i = 0; i + 12 <= zip.size(); ++i) {
        if (std::memcmp(&zip[i], "maps/aXb.bsp", 12) == 0) zip[i + 6] = 0xe9;
        if (std::memcmp(&zip[i], "maps/cYd.bsp", 12) == 0) zip[i + 6] = 0xc3, zip[i + 7] = 0xa9;  // "é", one byte lost
    }
    // The second name flagged as UTF-8 (bit 11), in its header and directory entry.
    for (uint8_t kind : {uint8_t(3), uint8_t(1)}) {
        const std::vector<size_t> at = records(zip, kind);
        zip[at[1] + (kind == 3 ? 7 : 9)] |= 0x08;
    }
    const OpenedArchive archive = openZip(zip);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(archive.tree->list(".bsp").names, (std::vector<std::string>{"maps/a\xe9" "b.bsp", "maps/c\xc3\xa9.bsp"}));
    EXPECT_EQ(readMember(*archive.tree, "maps/a\xe9" "b.bsp").bytes, pattern(100, 1));
    EXPECT_EQ(archive.tree->shownName("maps/a\xe9" "b.bsp"), "t.zip/maps/a\\xe9b.bsp");
}

TEST(Zip, AMemberNamedTwiceIsItsFirstEntry) {
    ZipWriter writer;
    writer.add("maps/a.bsp", pattern(100, 1));
    writer.add("maps/a.bsp", pattern(200, 2));
    const OpenedArchive archive = openZip(writer.build());
    ASSERT_TRUE(archive.status.ok());
    EXPECT_EQ(archive.tree->list(".bsp").names, std::vector<std::string>{"maps/a.bsp"});
    EXPECT_EQ(readMember(*archive.tree, "maps/a.bsp").bytes, pattern(100, 1));
}

TEST(Zip, RefusedMembersNameTheArchiveAndTheMember) {
    struct Case {
        const char* what;
        std::string name;
        Bytes zip;
        std::string reason;
        ZipLimits limits;
    };
    auto one = [](const std::string& name, Bytes bytes = pattern(100)) {
        ZipWriter writer;
        writer.add(name, std::move(bytes));
        return writer.build();
    };
    ZipWriter encrypted;
    encrypted.encryptWith("secret");
    encrypted.add("maps/a.bsp", pattern(100));
    ZipLimits small;
    small.memberBytes = 1000;

    std::vector<Case> cases = {
        {"a climb out of the archive", "../a.bsp", one("../a.bsp"),
         "archive t.zip: member ../a.bsp is refused: a \"..\" part in its name", {}},
        {"a climb in the middle", "maps/../../a.bsp", one("maps/../../a.bsp"),
         "archive t.zip: member maps/../../a.bsp is refused: a \"..\" part in its name", {}},
        {"an absolute path", "/etc/a.bsp", one("/etc/a.bsp"),
         "archive t.zip: member /etc/a.bsp is refused: an absolute path", {}},
        {"a drive letter", "c:/a.bsp", one("c:/a.bsp"), "archive t.zip: member c:/a.bsp is refused: an absolute path",
         {}},
        {"control bytes, shown escaped", "maps/a\x1b[2J.bsp", one("maps/a\x1b[2J.bsp"),
         "archive t.zip: member maps/a\\x1b[2J.bsp is refused: control bytes in its name", {}},
        {"encrypted", "maps/a.bsp", encrypted.build(), "archive t.zip: member maps/a.bsp is encrypted", {}},
        {"past the budget by its own directory entry", "maps/a.bsp", one("maps/a.bsp", pattern(5000)),
         "archive t.zip: member maps/a.bsp inflates to 5000 bytes, past the budget of 1000 bytes", small},
        {"a bomb past the scene's budget", "maps/a.bsp", withClaimedSize(one("maps/a.bsp"), 0xC0000000u),
         "archive t.zip: member maps/a.bsp inflates to 3221225472 bytes, past the budget of 1073741824 bytes", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OpenedArchive archive = openZip(c.zip, c.limits);
        ASSERT_TRUE(archive.status.ok()) << archive.status.message;
        // Listed, so that a batch reports it.
        EXPECT_EQ(archive.tree->list(".bsp").names, std::vector<std::string>{c.name});
        const MemberRead r = readMember(*archive.tree, c.name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_EQ(ZipLimits().memberBytes, SceneLimits().memoryBytes);
}

TEST(Zip, DataThatDoNotMatchTheirDirectoryEntryAreRefused) {
    ZipWriter writer;
    writer.add("maps/a.bsp", pattern(5000));
    const Bytes zip = writer.build();
    Bytes corrupt = zip;
    corrupt[60] ^= 0x55;  // inside the deflated data
    struct Case {
        const char* what;
        Bytes zip;
        std::string start;  // of the reason
    };
    const Case cases[] = {
        {"claims more bytes than it holds", withClaimedSize(zip, 6000),
         "archive t.zip is damaged: member maps/a.bsp cannot be inflated: ZIP uncompressed data is wrong size"},
        // Never inflated past what it claims: a bomb that lies about its size stops there.
        {"holds more bytes than it claims", withClaimedSize(zip, 4000),
         "archive t.zip is damaged: member maps/a.bsp cannot be inflated: ZIP uncompressed data is wrong size"},
        {"damaged data", corrupt, "archive t.zip is damaged: member maps/a.bsp cannot be inflated: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OpenedArchive archive = openZip(c.zip);
        ASSERT_TRUE(archive.status.ok()) << archive.status.message;
        const MemberRead r = readMember(*archive.tree, "maps/a.bsp");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason.substr(0, c.start.size()), c.start) << r.reason;
        EXPECT_EQ(r.reason.find('\\'), std::string::npos) << "one line, nothing escaped: " << r.reason;
        // Read a piece at a time, the same.
        const OpenedFile opened = archive.tree->open("maps/a.bsp");
        ASSERT_TRUE(opened.ok());
        std::vector<uint8_t> all(size_t(opened.bytes->size()));
        bool read = true;
        for (size_t at = 0; read && at < all.size(); at += 1000)
            read = opened.bytes->read(int64_t(at), all.data() + at, std::min<size_t>(1000, all.size() - at));
        EXPECT_FALSE(read);
        EXPECT_EQ(opened.bytes->failure().substr(0, c.start.size()), c.start);
    }
}

// A deflated member is read as its directory entry gives it: what its local
// header says besides where its data begin is not asked, and a checksum
// wrong in the directory alone is a bad checksum.
TEST(Zip, ADeflatedMemberIsWhatItsDirectoryEntryGives) {
    ZipWriter writer;
    writer.add("maps/a.bsp", pattern(5000));
    writer.add("maps/b.bsp", pattern(700, 5));
    const Bytes zip = writer.build();
    const size_t local = records(zip, 3)[0];
    struct Case {
        const char* what;
        size_t at;  // in the local header
        uint32_t value;
        bool fourBytes;
    };
    const Case cases[] = {
        {"stored, as it says", local + 8, 0, false},
        {"another method", local + 8, 12, false},
        {"encrypted", local + 6, 1, false},
        {"no data descriptor", local + 6, 0, false},
        {"a wrong checksum", local + 14, 0x1234, true},
        {"sizes of another", local + 18, 17, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = zip;
        if (c.fourBytes) {
            set32(bytes, c.at, c.value);
            set32(bytes, c.at + 4, c.value);
        } else {
            bytes[c.at] = uint8_t(c.value);
            bytes[c.at + 1] = 0;
        }
        const OpenedArchive archive = openZip(bytes);
        ASSERT_TRUE(archive.status.ok()) << archive.status.message;
        const MemberRead r = readMember(*archive.tree, "maps/a.bsp");
        EXPECT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.bytes, pattern(5000));
    }
    Bytes wrong = zip;
    set32(wrong, records(wrong, 1)[0] + 16, 0x1234);
    const OpenedArchive archive = openZip(wrong);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    const std::string reason = readMember(*archive.tree, "maps/a.bsp").reason;
    EXPECT_EQ(reason.rfind("archive t.zip is damaged: member maps/a.bsp cannot be inflated: ZIP bad CRC: 0x", 0), 0u)
        << reason;
    EXPECT_EQ(reason.substr(reason.size() - 17), " should be 0x1234") << reason;
    EXPECT_EQ(readMember(*archive.tree, "maps/b.bsp").bytes, pattern(700, 5));
}

TEST(Zip, DamagedAndTruncatedArchivesAreRefusedWhole) {
    ZipWriter writer;
    writer.add("maps/a.bsp", pattern(5000));
    writer.add("maps/b.bsp", pattern(5000, 9));
    const Bytes zip = writer.build();
    Bytes noDirectory = zip;
    for (size_t entry : records(noDirectory, 1)) noDirectory[entry + 2] = 9;
    const Bytes cases[] = {
        Bytes(zip.begin(), zip.begin() + long(zip.size() / 2)),
        Bytes(zip.begin(), zip.end() - 10),
        Bytes{'P', 'K', 3, 4},
        Bytes{'P', 'K', 5, 6, 0, 0},
        noDirectory,
    };
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const OpenedArchive archive = openZip(bytes);
        EXPECT_EQ(archive.status.code, Status::Code::invalid);
        EXPECT_EQ(archive.status.message.rfind("archive t.zip is damaged: ", 0), 0u) << archive.status.message;
    }
    // An empty archive is a sound one.
    const Bytes none = ZipWriter().build();
    const OpenedArchive empty = openZip(none);
    ASSERT_TRUE(empty.status.ok()) << empty.status.message << " " << none.size();
    EXPECT_TRUE(empty.tree->list(".bsp").names.empty());
}

// Every byte of a small archive changed in turn: refused or read, never a
// crash or a read past the data (the sanitizer builds watch).
TEST(Zip, RandomCorruptionIsRefusedOrRead) {
  for (bool sevenZip : {false, true}) {
    SCOPED_TRACE(sevenZip ? "7z" : "zip");
    ZipWriter writer;
    if (sevenZip) writer.writeSevenZip();
    writer.add("maps/a.bsp", pattern(3000));
    writer.add("maps/b.lit", pattern(700, 4));
    const Bytes zip = writer.build();
    std::mt19937 random(7);
    for (size_t at = 0; at < zip.size(); ++at) {
        Bytes bytes = zip;
        bytes[at] = uint8_t(random());
        const OpenedArchive archive = sevenZip ? openSevenZipArchive(bytesInMemory(bytes), "t.7z", "t.7z") : openZip(bytes);
        if (!archive.status.ok()) continue;
        for (const std::string& name : archive.tree->list("").names) {
            const MemberRead r = readMember(*archive.tree, name);
            if (!r.ok) {
                EXPECT_FALSE(r.reason.empty()) << "byte " << at;
            }
        }
    }
  }
}

// A 7z archive reads as a ZIP archive does, damage and refusals included.
TEST(Zip, SevenZipArchives) {
    ZipWriter writer;
    writer.writeSevenZip();
    writer.add("maps/a.bsp", pattern(90000, 3));
    writer.add("maps/b.bsp", pattern(1000, 4));
    writer.add("../c.bsp", pattern(10, 5));
    const Bytes archive7z = writer.build();
    ASSERT_TRUE(isSevenZipHead(archive7z.data(), archive7z.size()));
    const OpenedArchive archive = openSevenZipArchive(bytesInMemory(archive7z), "t.7z", "t.7z");
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(archive.tree->list(".bsp").names, (std::vector<std::string>{"../c.bsp", "maps/a.bsp", "maps/b.bsp"}));
    EXPECT_EQ(readMember(*archive.tree, "maps/b.bsp").bytes, pattern(1000, 4));
    EXPECT_EQ(readMember(*archive.tree, "maps/a.bsp").bytes, pattern(90000, 3));
    EXPECT_EQ(readMember(*archive.tree, "../c.bsp").reason,
              "archive t.7z: member ../c.bsp is refused: a \"..\" part in its name");
    const OpenedArchive cut =
        openSevenZipArchive(bytesInMemory(Bytes(archive7z.begin(), archive7z.end() - 20)), "t.7z", "t.7z");
    if (cut.status.ok()) {
        EXPECT_FALSE(readMember(*cut.tree, "maps/a.bsp").ok);
    } else {
        EXPECT_EQ(cut.status.message.rfind("archive t.7z is damaged: ", 0), 0u) << cut.status.message;
    }
}

// Each member is reached from its local header, the directory read once:
// opening every one of many members no longer steps through all the
// entries before each (800 members took over a second that way).
TEST(Zip, ManyMembersOpenEachFromItsLocalHeader) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        ZipWriter writer(stored);
        const size_t count = 800;
        for (size_t i = 0; i < count; ++i) writer.add("maps/m" + std::to_string(i) + ".bsp", pattern(40 + i % 50, uint8_t(i)));
        const OpenedArchive archive = openZip(writer.build());
        ASSERT_TRUE(archive.status.ok()) << archive.status.message;
        ASSERT_EQ(archive.tree->list(".bsp").names.size(), count);
        size_t right = 0;
        for (size_t i = count; i-- > 0;)
            right += readMember(*archive.tree, "maps/m" + std::to_string(i) + ".bsp").bytes == pattern(40 + i % 50, uint8_t(i));
        EXPECT_EQ(right, count);
    }
}

// A member in ZIP64 form (sizes and offset in its extra field, the
// directory found through the ZIP64 end record) reads as any other.
TEST(Zip, Zip64DirectoriesAndSizes) {
    const Bytes zip = bspwriter::zip64Stored("maps/a.bsp", pattern(3000, 4));
    const OpenedArchive archive = openZip(zip);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(archive.tree->list(".bsp").names, std::vector<std::string>{"maps/a.bsp"});
    const MemberRead r = readMember(*archive.tree, "maps/a.bsp");
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.bytes, pattern(3000, 4));
    // A locator that points nowhere is damage.
    Bytes lost = zip;
    set32(lost, records(lost, 6).at(0) + 8, 5);  // "PK\6\7", the locator
    EXPECT_EQ(openZip(lost).status.message, "archive t.zip is damaged: its ZIP64 end record cannot be found");
}

// A deflated member larger than what is kept of it reads anywhere, in any
// order: a read before where it is inflates it again from its start, and
// what is kept stays within its budget.
TEST(Zip, ADeflatedMemberReadsAnywhereKeepingLittle) {
    const size_t size = 3 << 20;
    Bytes big(size);
    std::mt19937 random(3);
    // Runs of random bytes and repeats, so that deflate blocks vary.
    for (size_t i = 0; i < size; ++i) big[i] = (i >> 12) % 3 == 0 ? uint8_t(random()) : uint8_t(i * 31 >> 8);
    ZipWriter writer;
    writer.add("big.bin", big);
    ZipLimits limits;
    limits.keptBytes = 512 * 1024;
    const OpenedArchive archive = openZip(writer.build(), limits);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    const OpenedFile opened = archive.tree->open("big.bin");
    ASSERT_TRUE(opened.ok());
    const int64_t reads[] = {int64_t(size) - 100, 5, (5 << 19) + 99, (2 << 20) - 7, 1 << 20, int64_t(size) - 300000, 0,
                             (3 << 19) + 12345, 262140, (1 << 20) + 3, 2 << 20};
    for (int64_t offset : reads) {
        uint8_t piece[1000];
        const size_t count = size_t(std::min<int64_t>(sizeof piece, int64_t(size) - offset));
        ASSERT_TRUE(opened.bytes->read(offset, piece, count)) << offset << ": " << opened.bytes->failure();
        EXPECT_EQ(0, std::memcmp(piece, big.data() + offset, count)) << offset;
    }
    // Dropped, then read across pieces.
    opened.bytes->dropCache();
    Bytes across(700000);
    ASSERT_TRUE(opened.bytes->read(2 << 20, across.data(), across.size()));
    EXPECT_TRUE(std::equal(across.begin(), across.end(), big.begin() + (2 << 20)));
    EXPECT_EQ(readMember(*archive.tree, "big.bin").bytes, big);
}

// An archive inside a deflated member: its directory and members read
// right while little of the member is kept, and again after its directory
// was read and the member's pieces dropped.
TEST(Zip, AnArchiveInsideADeflatedMemberIsNotHeldWhole) {
    ZipWriter inner(true);
    inner.add("zeros.bin", Bytes(3 << 20, 0));
    inner.add("maps/a.bsp", pattern(5000, 8));
    PakWriter pak;
    pak.add("zeros.bin", Bytes(2 << 20, 0));
    pak.add("maps/b.bsp", pattern(7000, 9));
    ZipWriter outer;
    outer.add("inner.zip", inner.build());
    outer.add("pak0.pak", pak.build());
    ZipLimits limits;
    limits.keptBytes = 256 * 1024;
    const OpenedArchive archive = openZip(outer.build(), limits);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    for (const auto& [holder, member, expected] :
         std::vector<std::tuple<std::string, std::string, Bytes>>{{"inner.zip", "maps/a.bsp", pattern(5000, 8)},
                                                                  {"pak0.pak", "maps/b.bsp", pattern(7000, 9)}}) {
        SCOPED_TRACE(holder);
        const OpenedFile held = archive.tree->open(holder);
        ASSERT_TRUE(held.ok());
        const OpenedArchive within = openArchive(held.bytes, "t.zip/" + holder, "t.zip");
        ASSERT_TRUE(within.status.ok()) << within.status.message;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(readMember(*within.tree, member).bytes, expected);
            EXPECT_EQ(readMember(*within.tree, "zeros.bin").bytes.size(), size_t(holder == "inner.zip" ? 3 << 20 : 2 << 20));
        }
    }
}

namespace {

// The bytes of an archive, counting what is read of them.
class CountedBytes : public ByteSource {
public:
    explicit CountedBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size() - offset) return false;
        if (count > 0) std::memcpy(into, bytes_.data() + offset, count);
        read_ += int64_t(count);
        return true;
    }
    int64_t bytesRead() const { return read_; }

private:
    Bytes bytes_;
    mutable int64_t read_ = 0;
};

}  // namespace

// An archive inside a deflated member reads its end, its directory and a
// member by it: the deflated member is inflated once for all of that, its
// directory dropped from the cache included. (Going back starts inflating
// again from the member's start: what was read is kept, within budget.)
TEST(Zip, AnArchiveInsideADeflatedMemberIsInflatedOnceToReadItsEnd) {
    std::mt19937 random(5);
    Bytes noise(2 << 20);
    for (uint8_t& b : noise) b = uint8_t(random());
    ZipWriter inner(true);
    inner.add("noise.bin", noise);
    inner.add("maps/a.bsp", pattern(5000, 8));
    ZipWriter outer;
    outer.add("inner.zip", inner.build());
    const auto counted = std::make_shared<CountedBytes>(outer.build());
    const int64_t whole = counted->size();  // about the member's compressed data
    const OpenedArchive archive = openZipArchive(counted, "t.zip", "t.zip");
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    const int64_t before = counted->bytesRead();
    const OpenedFile held = archive.tree->open("inner.zip");
    ASSERT_TRUE(held.ok());
    const OpenedArchive within = openArchive(held.bytes, "t.zip/inner.zip", "t.zip");
    ASSERT_TRUE(within.status.ok()) << within.status.message;
    EXPECT_EQ(readMember(*within.tree, "maps/a.bsp").bytes, pattern(5000, 8));
    EXPECT_LT(counted->bytesRead() - before, whole + whole / 4) << "inflated more than once";
    // Noise read from the start: the member inflated again, and right.
    EXPECT_EQ(readMember(*within.tree, "noise.bin").bytes, noise);
}

// A stored member whose data run over the directory would be an archive
// that holds the one holding it.
TEST(Zip, AMemberOverTheDirectoryIsRefused) {
    ZipWriter writer(true);
    writer.add("self.zip", pattern(100));
    Bytes zip = writer.build();
    const size_t entry = records(zip, 1)[0];
    const uint32_t over = uint32_t(zip.size() - 30 - 8 - 20);  // from its data to the end
    set32(zip, entry + 20, over);
    set32(zip, entry + 24, over);
    const OpenedArchive archive = openZip(zip);
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    EXPECT_EQ(readMember(*archive.tree, "self.zip").reason,
              "archive t.zip: member self.zip is refused: it holds the directory of the archive that holds it");
}

Bytes sevenZipOf(const std::vector<std::pair<std::string, Bytes>>& members) {
    ZipWriter writer;
    writer.writeSevenZip();
    for (const auto& [name, bytes] : members) writer.add(name, bytes);
    return writer.build();
}

// libarchive's 7z archives are one solid block. Its members are inflated in
// one pass for those read in archive order, and from what was kept of the
// listed ones passed over for the others (the levels read backwards, or
// the next level after a level's .lit stored after every .bsp): each member
// no longer inflates everything before it again (40 levels behind 8 MB
// took seconds that way).
TEST(Zip, SolidSevenZipMembersInOnePass) {
    std::vector<std::pair<std::string, Bytes>> members = {{"zeros.bin", Bytes(8 << 20, 0)}};
    const int levels = 40;
    for (int i = 0; i < levels; ++i) members.push_back({"maps/l" + std::to_string(100 + i) + ".bsp", pattern(3000, uint8_t(i))});
    for (int i = 0; i < levels; ++i) members.push_back({"maps/l" + std::to_string(100 + i) + ".lit", pattern(500, uint8_t(i + 50))});
    const Bytes archive7z = sevenZipOf(members);
    for (const char* order : {"as a batch reads them", "backwards"}) {
        SCOPED_TRACE(order);
        const OpenedArchive archive = openSevenZipArchive(bytesInMemory(archive7z), "t.7z", "t.7z");
        ASSERT_TRUE(archive.status.ok()) << archive.status.message;
        // Listed, as a batch lists them: the levels are kept when passed over.
        ASSERT_EQ(archive.tree->list(".bsp").names.size(), size_t(levels));
        std::vector<int> sequence;
        for (int i = 0; i < levels; ++i) sequence.push_back(std::string(order) == "backwards" ? levels - 1 - i : i);
        for (int i : sequence) {
            const std::string name = "maps/l" + std::to_string(100 + i);
            const MemberRead level = readMember(*archive.tree, name + ".bsp");
            ASSERT_TRUE(level.ok) << level.reason;
            EXPECT_EQ(level.bytes, pattern(3000, uint8_t(i)));
            // Unlisted, each .lit file is reached in archive order.
            if (std::string(order) != "backwards") {
                EXPECT_EQ(readMember(*archive.tree, name + ".lit").bytes, pattern(500, uint8_t(i + 50)));
            }
        }
        EXPECT_EQ(readMember(*archive.tree, "zeros.bin").bytes, Bytes(8 << 20, 0));
    }
}

// An intact solid archive whose first level follows a member of a megabyte
// reads whole (libarchive fails to skip that member: "Truncated 7-Zip file
// body"), and what is inflated to reach a member counts against its budget.
TEST(Zip, SevenZipMembersBehindOthersAndTheBudget) {
    const Bytes archive7z = sevenZipOf({{"maps/big.dat", pattern(1 << 20, 5)},
                                        {"maps/a.bsp", pattern(4000, 6)},
                                        {"maps/b.bsp", pattern(4000, 7)}});
    const OpenedArchive archive = openSevenZipArchive(bytesInMemory(archive7z), "t.7z", "t.7z");
    ASSERT_TRUE(archive.status.ok()) << archive.status.message;
    const MemberRead a = readMember(*archive.tree, "maps/a.bsp");
    ASSERT_TRUE(a.ok) << a.reason;
    EXPECT_EQ(a.bytes, pattern(4000, 6));
    EXPECT_EQ(readMember(*archive.tree, "maps/b.bsp").bytes, pattern(4000, 7));

    ZipLimits small;
    small.memberBytes = 1 << 20;
    const OpenedArchive budgeted = openSevenZipArchive(bytesInMemory(archive7z), "t.7z", "t.7z", small);
    ASSERT_TRUE(budgeted.status.ok());
    EXPECT_EQ(readMember(*budgeted.tree, "maps/b.bsp").reason,
              "archive t.7z: reaching member maps/b.bsp inflates 1052576 bytes of the members before it, and the "
              "member 4000 bytes more, past the budget of 1048576 bytes");
    EXPECT_TRUE(readMember(*budgeted.tree, "maps/big.dat").ok) << "the budget itself is not past";
    // Read in archive order, the next member costs only itself.
    EXPECT_EQ(readMember(*budgeted.tree, "maps/a.bsp").bytes, pattern(4000, 6));
}

TEST(Zip, AnEncryptedSevenZipHeaderIsEncrypted) {
    const OpenedArchive archive =
        openSevenZipArchive(bytesInMemory(bspwriter::sevenZipWithEncryptedHeader()), "t.7z", "t.7z");
    EXPECT_EQ(archive.status.code, Status::Code::invalid);
    EXPECT_EQ(archive.status.message, "archive t.7z is encrypted: its directory cannot be read");
}

TEST(Zip, ArchivesInsideArchivesAndPaths) {
    PakWriter pak;
    pak.add("maps/c.bsp", pattern(900, 5));
    ZipWriter inner;
    inner.add("maps/d.bsp", pattern(800, 6));
    ZipWriter writer;
    writer.add("pak0.pak", pak.build());
    writer.add("inner.pk3", inner.build());
    writer.add("maps/a.bsp", pattern(700, 7));
    const std::string dir = testing::TempDir() + "levelray_zip_paths_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/sub");
    ASSERT_TRUE(writer.writeFile(dir + "/sub/outer.zip"));

    struct Case {
        std::string path;
        Bytes bytes;
    };
    const Case cases[] = {
        {dir + "/sub/outer.zip/maps/a.bsp", pattern(700, 7)},
        {dir + "/sub/outer.zip//maps/a.bsp", pattern(700, 7)},
        {dir + "/sub/outer.zip/pak0.pak/maps/c.bsp", pattern(900, 5)},
        {dir + "/sub/outer.zip/inner.pk3/maps/d.bsp", pattern(800, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ResolvedPath resolved = resolvePath(c.path);
        ASSERT_TRUE(resolved.status.ok()) << resolved.status.message;
        EXPECT_TRUE(resolved.file.inArchive());
        EXPECT_EQ(resolved.file.diskFile(), dir + "/sub/outer.zip");
        const OpenedFile opened = resolved.file.open();
        ASSERT_TRUE(opened.ok()) << opened.reason;
        Bytes bytes;
        ASSERT_TRUE(readAllBytes(*opened.bytes, bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    EXPECT_EQ(pathKind(dir + "/sub/outer.zip"), PathKind::archive);

    // A batch of the archive: its levels and those of the archives inside,
    // sorted by path.
    FileRefListing listing = listFiles(dir + "/sub/outer.zip", ".bsp");
    ASSERT_TRUE(listing.status.ok()) << listing.status.message;
    std::vector<std::string> shown;
    for (const FileRef& f : listing.files) shown.push_back(f.shown);
    const std::string z = dir + "/sub/outer.zip";
    EXPECT_EQ(shown, (std::vector<std::string>{z + "/inner.pk3/maps/d.bsp", z + "/maps/a.bsp",
                                               z + "/pak0.pak/maps/c.bsp"}));
    std::filesystem::remove_all(dir);
}

}  // namespace levelray
