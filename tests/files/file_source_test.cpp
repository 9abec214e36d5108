/*
 * Checks how paths, folders and archives turn into files that can be read, and how a game's files
 * are searched for by name. The FileSource tests build PAK archives in temporary folders, list or
 * resolve them, and read the results through contentsOf, which turns a failure into text so that
 * good and failed entries are compared in the same way. The caps on archives inside archives are
 * reached by lowering them through ListLimits. The GameFiles tests lay out game folders with
 * several copies of a name and check which copy is found and which names are refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "files/file_source.h"
#include "files/game_files.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using bspwriter::PakWriter;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The contents of a file, or "<problem: reason>".
std::string contentsOf(const FileRef& file) {
    const OpenedFile opened = file.open();
    // Opening and reading fail separately: a reason comes from the open, while "<unreadable>"
    // means that the file opened but its bytes could not all be read.
    if (!opened.ok()) return "<" + opened.reason + ">";
    Bytes bytes;
    if (!readAllBytes(*opened.bytes, bytes)) return "<unreadable>";
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the order of the listing, so a comparison with the result checks the order as well as the
// paths.
std::vector<std::string> shownOf(const std::vector<FileRef>& files) {
    std::vector<std::string> shown;
    for (const FileRef& file : files) shown.push_back(file.shown);
    return shown;
}

// Returns the writer and not its bytes, so that a caller can add further members, write it to disk
// or build it in memory.
PakWriter pakOf(const std::vector<std::pair<std::string, std::string>>& members) {
    PakWriter writer;
    for (const auto& [name, text] : members) writer.add(name, bytesOf(text));
    return writer;
}

}  // namespace

TEST(FileSource, PathsReachThroughArchivesInsideArchives) {
    TempFolder dir("file_source_nested");
    const PakWriter inner = pakOf({{"maps/x.bsp", "inner level"}, {"maps/x.lit", "inner colour"}});
    PakWriter outer = pakOf({{"maps/y.bsp", "outer level"}});
    outer.add("pak0.pak", inner.build());
    const std::string archive = dir / "game.pak";
    ASSERT_TRUE(outer.writeFile(archive));

    const ResolvedPath deep = resolvePath(archive + "/pak0.pak/maps/x.bsp");
    ASSERT_TRUE(deep.status.ok()) << deep.status.message;
    EXPECT_EQ(contentsOf(deep.file), "inner level");
    // The name counts from the innermost archive, while diskFile is the outermost one, the only
    // one of the two that exists on disk.
    EXPECT_EQ(deep.file.name, "maps/x.bsp");
    EXPECT_EQ(deep.file.diskFile(), archive);
    // A sibling is named from the root of the same archive and not from the level's own folder,
    // hence the maps/ in front.
    const FileRef lit = deep.file.sibling("maps/x.lit");
    EXPECT_EQ(lit.shown, archive + "/pak0.pak/maps/x.lit");
    EXPECT_EQ(contentsOf(lit), "inner colour");

    const ResolvedPath shallow = resolvePath(archive + "/maps/y.bsp");
    ASSERT_TRUE(shallow.status.ok());
    EXPECT_EQ(contentsOf(shallow.file), "outer level");
    // A name the inner archive lacks is its own to report.
    const ResolvedPath missing = resolvePath(archive + "/pak0.pak/maps/z.bsp");
    // Resolving succeeds once the archive is reached; that the member is missing comes out only
    // when the file is opened.
    ASSERT_TRUE(missing.status.ok());
    EXPECT_EQ(contentsOf(missing.file), "<archive " + archive + "/pak0.pak has no member maps/z.bsp>");
    // The inner archive itself is a member like any other.
    const ResolvedPath bare = resolvePath(archive + "/pak0.pak/");
    ASSERT_TRUE(bare.status.ok());
    // With nothing after the slash there is no member to look for inside, so the path stands for
    // the inner archive as a member of the outer one.
    EXPECT_EQ(bare.file.name, "pak0.pak");

    // Sources of bytes in memory open archives the same way.
    const OpenedArchive fromMemory = openArchive(bytesInMemory(inner.build()), "mem.pak", "disk.zip");
    ASSERT_TRUE(fromMemory.status.ok());
    EXPECT_EQ(contentsOf({fromMemory.tree, "maps/x.bsp", ""}), "inner level");
    // Members report the disk file that was given as the last argument on opening, whatever name
    // the archive itself goes by.
    EXPECT_EQ(fromMemory.tree->diskFile("maps/x.bsp"), "disk.zip");
    // One letter away from the PACK signature, these bytes are no archive at all. That is
    // notFound, unlike the invalid that a damaged archive gives.
    EXPECT_EQ(openArchive(bytesInMemory(bytesOf("PACX")), "x", "x").status.code, Status::Code::notFound);
}

// A file whose first bytes are an archive's is an archive whatever its name:
// given alone, and found in a folder, where it stands for the levels it holds.
TEST(FileSource, FolderListingsOpenArchivesByTheirFirstBytes) {
    TempFolder dir("file_source_listing");
    const std::string folder = dir / "lv";
    writeBytes(folder + "/a.bsp", bytesOf("loose a"));
    writeBytes(folder + "/m.bsp.bsp", bytesOf("loose m"));
    writeBytes(folder + "/readme.txt", bytesOf("not listed"));
    // The name holds a control byte, which the shown path spells out as \x01 while the file is
    // still opened by its real name. In the literal the escape ends before the 'o', which is not a
    // hex digit.
    writeBytes(folder + "/sub/\x01odd.bsp", bytesOf("escaped"));
    // An archive under a level's name. Its member b.BSP is expected in the listing, so the ending
    // is matched without regard to case, and notes.txt is left out.
    ASSERT_TRUE(pakOf({{"maps/z.bsp", "member z"}, {"maps/b.BSP", "member b"}, {"notes.txt", "no"}})
                    .writeFile(folder + "/m.bsp"));
    Bytes broken = pakOf({{"maps/q.bsp", "q"}}).build();
    // Eight bytes keep the signature but cut the 12-byte header short, so n.bsp is still taken for
    // an archive, though a damaged one.
    broken.resize(8);
    writeBytes(folder + "/n.bsp", broken);

    EXPECT_EQ(pathKind(folder), PathKind::folder);
    EXPECT_EQ(pathKind(folder + "/m.bsp"), PathKind::archive);
    EXPECT_EQ(pathKind(folder + "/n.bsp"), PathKind::archive);
    EXPECT_EQ(pathKind(folder + "/a.bsp"), PathKind::file);
    EXPECT_EQ(pathKind(folder + "/m.bsp/maps/z.bsp"), PathKind::file);

    const FileRefListing listing = listFiles(folder, ".bsp");
    ASSERT_TRUE(listing.status.ok()) << listing.status.message;
    const std::vector<std::string> expected = {
        folder + "/a.bsp",
        folder + "/m.bsp.bsp",  // '.' sorts before the '/' of the archive's members
        folder + "/m.bsp/maps/b.BSP",
        folder + "/m.bsp/maps/z.bsp",
        folder + "/n.bsp",
        folder + "/sub/\\x01odd.bsp",
    };
    EXPECT_EQ(shownOf(listing.files), expected);
    ASSERT_EQ(listing.files.size(), expected.size());
    EXPECT_EQ(contentsOf(listing.files[2]), "member b");
    EXPECT_EQ(listing.files[2].diskFile(), folder + "/m.bsp");
    // Inside a folder a damaged archive doesn't fail the listing. It keeps its sorted place as one
    // entry and gives its reason when opened.
    EXPECT_EQ(contentsOf(listing.files[4]), "<archive " + folder + "/n.bsp is damaged: header is 8 bytes, needs 12>");
    EXPECT_EQ(listing.files[4].diskFile(), folder + "/n.bsp");
    EXPECT_EQ(contentsOf(listing.files[5]), "escaped");
    // For a loose file the sibling's name counts from the listed folder. It is passed with the raw
    // byte, and only the shown path is escaped.
    EXPECT_EQ(listing.files[5].sibling("sub/\x01odd.lit").shown, folder + "/sub/\\x01odd.lit");

    const FileRefListing alone = listFiles(folder + "/m.bsp", ".bsp");
    ASSERT_TRUE(alone.status.ok());
    EXPECT_EQ(shownOf(alone.files),
              (std::vector<std::string>{folder + "/m.bsp/maps/b.BSP", folder + "/m.bsp/maps/z.bsp"}));
    // Given alone, the same damaged archive fails the whole listing with the reason that it gave
    // above as an entry.
    const FileRefListing damaged = listFiles(folder + "/n.bsp", ".bsp");
    EXPECT_EQ(damaged.status.code, Status::Code::invalid);
    EXPECT_EQ(damaged.status.message, "archive " + folder + "/n.bsp is damaged: header is 8 bytes, needs 12");
    EXPECT_EQ(listFiles(dir / "missing", ".bsp").status.code, Status::Code::notFound);
}

// The directory is read once: a large archive lists and opens every member
// without reading it again for each.
TEST(FileSource, ArchiveOfManyMembersListsAndOpensEach) {
    TempFolder dir("file_source_many");
    PakWriter writer;
    const int count = 160000;
    // Each member holds its own number, so an entry that opened another member's bytes would be
    // noticed.
    for (int i = 0; i < count; ++i) writer.add("maps/m" + std::to_string(i) + ".bsp", bytesOf(std::to_string(i)));
    const std::string archive = dir / "many.pak";
    ASSERT_TRUE(writer.writeFile(archive));
    const FileRefListing listing = listFiles(archive, ".bsp");
    ASSERT_TRUE(listing.status.ok());
    ASSERT_EQ(listing.files.size(), size_t(count));
    // Matches are counted and checked once, so a fault in the archive gives one failure and not
    // thousands.
    size_t right = 0;
    for (const FileRef& file : listing.files) {
        // "maps/m" takes 6 characters and ".bsp" 4, so the number is the length less 10:
        // maps/m42.bsp has 12 characters and yields the 2 from position 6, "42".
        const std::string number = file.name.substr(6, file.name.size() - 10);
        right += contentsOf(file) == number;
    }
    EXPECT_EQ(right, size_t(count));
}

// A PAK whose members are the PAK itself lists its level and one failed
// entry for each such member, at once (100 of them listed a million levels
// in minutes and gigabytes).
TEST(FileSource, APakThatHoldsItselfListsItsLevelAndItsRefusals) {
    TempFolder dir("file_source_self");
    const std::string archive = dir / "self.pak";
    writeBytes(archive, bspwriter::selfHoldingPak(bytesOf("the level"), 100));
    const FileRefListing listing = listFiles(archive, ".bsp");
    ASSERT_TRUE(listing.status.ok()) << listing.status.message;
    // The level, the 100 members that are the archive itself, and tail.pak. None of the refused
    // members is looked into, or the count would grow with each depth.
    ASSERT_EQ(listing.files.size(), 102u);
    EXPECT_EQ(listing.files[0].shown, archive + "/maps/level.bsp");
    EXPECT_EQ(contentsOf(listing.files[0]), "the level");
    EXPECT_EQ(listing.files[1].shown, archive + "/p00.pak");
    EXPECT_EQ(contentsOf(listing.files[1]),
              "<archive " + archive + ": member p00.pak is refused: it is the archive that holds it>");
    // tail.pak is refused for a reason of its own: it is not the whole archive but covers its
    // directory, which would list the same members over again.
    EXPECT_EQ(listing.files[101].shown, archive + "/tail.pak");
    EXPECT_EQ(contentsOf(listing.files[101]),
              "<archive " + archive + ": member tail.pak is refused: it holds the directory of the archive that holds it>");
}

// Archives inside archives, each holding the next several times over: the
// entries they add to a listing are capped, the cap told by one failed
// entry where the listing stopped; the archive's own levels are all listed.
TEST(FileSource, ArchivesInsideArchivesAddAtMostTheCapOfEntries) {
    TempFolder dir("file_source_fan_out");
    const std::string archive = dir / "fan.pak";
    // 1 + 3 + 9 + 27 levels at depths 1 to 4.
    writeBytes(archive, bspwriter::fanOutPak(bytesOf("lv"), 3, 4));
    // The default limits leave room for all 40 levels, so the shorter listing below is due to the
    // lowered cap alone.
    EXPECT_EQ(listFiles(archive, ".bsp").files.size(), 40u);

    ListLimits limits;
    limits.nestedEntries = 10;
    const FileRefListing listing = listFiles(archive, ".bsp", limits);
    ASSERT_TRUE(listing.status.ok()) << listing.status.message;
    std::vector<std::string> failed;
    size_t levels = 0;
    for (const FileRef& file : listing.files) {
        const std::string contents = contentsOf(file);
        // Whatever is not a level's text is collected, so the check for a single failed entry also
        // rules out damage to the levels that were listed.
        if (contents == "lv") ++levels;
        else failed.push_back(contents);
    }
    // The archive's own level, and those inside archives until 10 entries
    // (archives and levels, in turn) are in: 5 of each.
    EXPECT_EQ(levels, 6u);
    ASSERT_EQ(failed.size(), 1u);
    // Only the end of the message is matched, which leaves open the archive at which the listing
    // stopped.
    EXPECT_NE(failed[0].find(" the listing stops at 10 entries from archives inside archives>"), std::string::npos)
        << failed[0];
}

// Past the bytes of archives inside archives a listing may look into, each
// further one is a failed entry that says so; those before it are listed.
TEST(FileSource, ArchivesInsideArchivesPastTheBudgetAreFailedEntries) {
    TempFolder dir("file_source_nested_budget");
    PakWriter outer;
    // The three inner archives have the same bytes, so each takes the same share of the budget.
    for (int i = 0; i < 3; ++i) outer.add("pak" + std::to_string(i) + ".pak", pakOf({{"maps/a.bsp", std::string(1000, 'a')}}).build());
    const std::string archive = dir / "outer.pak";
    ASSERT_TRUE(outer.writeFile(archive));
    const int64_t each = int64_t(pakOf({{"maps/a.bsp", std::string(1000, 'a')}}).build().size());
    ListLimits limits;
    // Exactly two archives fit. The first two use the budget up to the last byte and are still
    // looked into, so reaching the limit is allowed; the third goes past it and is listed as
    // itself.
    limits.nestedBytes = 2 * each;
    const FileRefListing listing = listFiles(archive, ".bsp", limits);
    ASSERT_TRUE(listing.status.ok()) << listing.status.message;
    EXPECT_EQ(shownOf(listing.files), (std::vector<std::string>{archive + "/pak0.pak/maps/a.bsp",
                                                                archive + "/pak1.pak/maps/a.bsp", archive + "/pak2.pak"}));
    ASSERT_EQ(listing.files.size(), 3u);
    EXPECT_EQ(contentsOf(listing.files[2]), "<archive " + archive +
                                                "/pak2.pak is not looked into: the archives inside archives of this "
                                                "listing come to more than " +
                                                std::to_string(2 * each) + " bytes>");
}

// More archives than the files held open at once: each still reads.
TEST(FileSource, ManyArchivesOfAFolderStayReadable) {
    TempFolder dir("file_source_archives");
    const int count = 150;
    std::filesystem::create_directories(dir / "lv");
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Padded to three digits so that sorted order is number order. Without it 10.bsp would
        // come before 2.bsp, and entry i of the listing would not be archive i.
        std::snprintf(name, sizeof name, "/lv/%03d.bsp", i);
        ASSERT_TRUE(pakOf({{"maps/a.bsp", "a" + std::to_string(i)}}).writeFile(dir.path.string() + name));
    }
    const FileRefListing listing = listFiles(dir / "lv", ".bsp");
    ASSERT_EQ(listing.files.size(), size_t(count));
    // The second round returns to each archive after all the others have been read, so one that
    // was closed to make room for them has to open again.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) EXPECT_EQ(contentsOf(listing.files[size_t(i)]), "a" + std::to_string(i));
    }
}

// The text of each copy tells where it lies, so the contents show which place was found first.
// From mod the search goes through mod/pak0.pak, mod's loose files, id1/pak1.pak, id1/pak0.pak and
// last id1's loose files.
TEST(GameFiles, SearchesArchivesFromTheHighestThenLooseFilesThenTheBaseGame) {
    TempFolder dir("game_files");
    const std::string q = dir.path.string();
    std::filesystem::create_directories(q + "/id1");
    std::filesystem::create_directories(q + "/mod");
    ASSERT_TRUE(pakOf({{"progs/a.mdl", "id1 pak0 a"}, {"progs/b.mdl", "id1 pak0 b"}, {"progs/c.mdl", "id1 pak0 c"},
                       {"progs/e.mdl", "id1 pak0 e"}})
                    .writeFile(q + "/id1/pak0.pak"));
    ASSERT_TRUE(pakOf({{"progs/b.mdl", "id1 pak1 b"}}).writeFile(q + "/id1/pak1.pak"));
    // After a gap in the numbers the game reads no further.
    ASSERT_TRUE(pakOf({{"progs/b.mdl", "id1 pak3 b"}}).writeFile(q + "/id1/pak3.pak"));
    writeBytes(q + "/id1/progs/c.mdl", bytesOf("id1 loose c"));
    writeBytes(q + "/id1/progs/d.mdl", bytesOf("id1 loose d"));
    ASSERT_TRUE(pakOf({{"progs/c.mdl", "mod pak0 c"}}).writeFile(q + "/mod/pak0.pak"));
    writeBytes(q + "/mod/progs/d.mdl", bytesOf("mod loose d"));
    writeBytes(q + "/mod/progs/c.mdl", bytesOf("mod loose c"));

    struct Row {
        std::string folder;
        std::string name;
        std::string contents;  // empty: not found
        std::string shown;
    };
    // progs/c.mdl lies in four places: from mod the copy in mod/pak0.pak is found, while from id1
    // it is the one in id1/pak0.pak, since a search from the base game doesn't look into mod.
    const Row rows[] = {
        {q + "/mod", "progs/c.mdl", "mod pak0 c", q + "/mod/pak0.pak/progs/c.mdl"},
        {q + "/mod", "progs/d.mdl", "mod loose d", q + "/mod/progs/d.mdl"},
        {q + "/mod", "progs/b.mdl", "id1 pak1 b", q + "/id1/pak1.pak/progs/b.mdl"},
        {q + "/mod", "progs/a.mdl", "id1 pak0 a", q + "/id1/pak0.pak/progs/a.mdl"},
        {q + "/mod", "progs/x.mdl", "", ""},
        {q + "/id1", "progs/c.mdl", "id1 pak0 c", q + "/id1/pak0.pak/progs/c.mdl"},
        {q + "/id1", "progs/d.mdl", "id1 loose d", q + "/id1/progs/d.mdl"},
        {q + "/id1/", "progs/b.mdl", "id1 pak1 b", q + "/id1/pak1.pak/progs/b.mdl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + " " + row.name);
        const GameFiles game(row.folder);
        const GameFiles::Found found = game.find(row.name);
        if (row.contents.empty()) {
            EXPECT_EQ(found.status.code, Status::Code::notFound);
            continue;
        }
        ASSERT_TRUE(found.status.ok()) << found.status.message;
        // The last row gives its folder with a slash at the end, and the shown path still has a
        // single one.
        EXPECT_EQ(found.file.shown, row.shown);
        Bytes bytes;
        ASSERT_TRUE(readAllBytes(*found.bytes, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.contents);
    }
    EXPECT_EQ(GameFiles(q + "/mod").folders(), (std::vector<std::string>{q + "/mod", q + "/id1"}));
    // The base game is recognised even when spelt with "/." at the end, so it isn't added a second
    // time; the folder keeps the spelling it was given.
    EXPECT_EQ(GameFiles(q + "/id1/.").folders(), (std::vector<std::string>{q + "/id1/."}));
    // One archive and the loose files of mod, then two archives and the loose files of id1: 2 + 3
    // = 5. pak3.pak, after the gap, is not among them.
    EXPECT_EQ(GameFiles(q + "/mod").places().size(), 5u);
}

// Two kinds of damage are told apart. An archive whose header can't be read is noted in problems
// and passed over, while one with a readable directory and a bad member stays in the search and
// fails only when that member is asked for.
TEST(GameFiles, DamagedArchivesArePassedOverOrNamed) {
    TempFolder dir("game_files_damaged");
    const std::string game = dir / "mod";
    writeBytes(game + "/pak0.pak", bytesOf("PACK1234"));
    Bytes entry = pakOf({{"progs/a.mdl", "a"}}).build();
    // The directory comes last, and a PAK entry ends with a 4-byte offset and a 4-byte size, low
    // byte first. So size - 8 is the lowest byte of the offset and size - 5 its highest; 0x7f
    // there puts the offset near 2 GB yet keeps it positive as a signed number.
    entry[entry.size() - 8] = 0xff;  // the member's offset far outside
    entry[entry.size() - 5] = 0x7f;
    writeBytes(game + "/pak1.pak", entry);
    writeBytes(game + "/progs/b.mdl", bytesOf("loose b"));

    const GameFiles files(game);
    ASSERT_EQ(files.problems().size(), 1u);
    EXPECT_EQ(files.problems()[0], "archive " + game + "/pak0.pak is damaged: header is 8 bytes, needs 12");
    const GameFiles::Found damaged = files.find("progs/a.mdl");
    EXPECT_EQ(damaged.status.code, Status::Code::invalid);
    EXPECT_NE(damaged.status.message.find("archive " + game + "/pak1.pak is damaged: member progs/a.mdl"),
              std::string::npos)
        << damaged.status.message;
    // Neither damaged archive stands in the way of a name that lies in a later place.
    EXPECT_TRUE(files.find("progs/b.mdl").status.ok());
}

// Model names come from levels: one that climbs out of the game folder or
// starts at the root is refused before any place is searched, even where
// the file it names exists.
TEST(GameFiles, NamesThatLeaveTheGameFolderAreRefused) {
    TempFolder dir("game_files_refused");
    const std::string game = dir / "q/id1";
    writeBytes(dir / "outside/evil.mdl", bytesOf("evil"));
    writeBytes(game + "/progs/a.mdl", bytesOf("a"));
    // Two dots within a longer name are allowed; a name is refused only when a whole part between
    // separators is "..".
    writeBytes(game + "/progs/x..y.mdl", bytesOf("dots"));
    std::filesystem::create_directories(game + "/progs/folder.mdl");
    const GameFiles files(game);
    struct Row {
        std::string name;
        std::string message;  // empty: found
    };
    // Backslashes count as separators and a drive letter as a root on whatever platform the test
    // runs. progs/.. would stay inside the game folder but is refused too, because the parts are
    // checked and not where the path leads.
    const Row rows[] = {
        {"../../outside/evil.mdl", "refused: a \"..\" part in its name"},
        {"progs/../../../outside/evil.mdl", "refused: a \"..\" part in its name"},
        {"progs/..", "refused: a \"..\" part in its name"},
        {"..\\..\\outside\\evil.mdl", "refused: a \"..\" part in its name"},
        {dir / "outside/evil.mdl", "refused: an absolute path"},
        {"\\outside\\evil.mdl", "refused: an absolute path"},
        {"c:/outside/evil.mdl", "refused: an absolute path"},
        {"progs/a.mdl", ""},
        {"progs/x..y.mdl", ""},
        {"./progs/a.mdl", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GameFiles::Found found = files.find(row.name);
        if (row.message.empty()) {
            EXPECT_TRUE(found.status.ok()) << found.status.message;
            continue;
        }
        EXPECT_EQ(found.status.code, Status::Code::invalid);
        EXPECT_EQ(found.status.message, row.message);
        // No place was searched, so there is no full path to show and the name comes back as it
        // was asked for.
        EXPECT_EQ(found.file.shown, row.name);
        EXPECT_EQ(found.bytes, nullptr);
    }
    // A folder where a file should be: the reason alone, the caller names the path.
    const GameFiles::Found folder = files.find("progs/folder.mdl");
    // The folder is found under the name and ends the search as invalid. It is not passed over as
    // notFound, and the shown path is the full one.
    EXPECT_EQ(folder.status.code, Status::Code::invalid);
    EXPECT_EQ(folder.status.message, "Is a directory");
    EXPECT_EQ(folder.file.shown, game + "/progs/folder.mdl");
}

// For a level in a maps folder the game folder is the one above maps, and for a level in an
// archive it is the folder on disk that holds the archive. A level in a folder of another name has
// none, which gives an empty string.
TEST(GameFiles, TheGameFolderOfALevel) {
    TempFolder dir("game_folder_of");
    const std::string q = dir.path.string();
    writeBytes(q + "/mod/maps/x.bsp", bytesOf("level"));
    writeBytes(q + "/loose/x.bsp", bytesOf("level"));
    std::filesystem::create_directories(q + "/mod");
    ASSERT_TRUE(pakOf({{"maps/y.bsp", "level"}}).writeFile(q + "/mod/pak0.pak"));
    EXPECT_EQ(gameFolderOf(fileOnDisk(q + "/mod/maps/x.bsp")), q + "/mod");
    EXPECT_EQ(gameFolderOf(fileOnDisk(q + "/loose/x.bsp")), "");
    EXPECT_EQ(gameFolderOf(resolvePath(q + "/mod/pak0.pak/maps/y.bsp").file), q + "/mod");
}

}  // namespace levelray
