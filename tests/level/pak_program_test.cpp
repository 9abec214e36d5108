/*
 * Runs the levelray program on levels stored inside pak archives, named by a path that continues
 * through the archive to the member. Every test in the PakProgram fixture gets a fresh directory,
 * fills it with levels and archives, and compares the program's output or picture. Plain files
 * serve as the reference: a member must list the same cameras and render to the same bytes as the
 * file it was made from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/run_program.h"
#include "bspwriter/demo_level.h"
#include "bspwriter/pakwriter.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// The picture of `input`, or empty when the run fails.
std::vector<uint8_t> renderOf(const std::string& input, const std::string& output) {
    const Outcome o = runLevelray("-i " + quoted(input) + " -o " + quoted(output) + " -w 40 -h 30 -j 1");
    EXPECT_EQ(o.code, 0) << o.output;
    std::vector<uint8_t> picture = readFile(output);
    // 40 x 30 pixels of 4 bytes are 4800 bytes, and the header comes on top, so a complete picture
    // is larger than that. The check also keeps two empty results from passing as equal pictures.
    EXPECT_GT(picture.size(), 40u * 30u * 4u);
    return picture;
}

class PakProgram : public testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id go into the path, so tests running at the same time
        // in separate processes do not share files.
        dir = testing::TempDir() + "pakprogram_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
              "_" + std::to_string(::getpid());
        // A directory left by an earlier run that had the same process id is cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir + "/id1");
    }
    // Also runs after a failed ASSERT, so the tests need not remove their files themselves.
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

LevelWriter twoViews() {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "8 0 0"}});
    return writer;
}

}  // namespace

TEST_F(PakProgram, CameraListAndFailures) {
    LevelWriter wide = twoViews();
    // The third camera makes this level's count differ from that of views.bsp, so a mix-up of
    // members would show.
    wide.addEntity({{"classname", "info_intermission"}, {"origin", "16 0 0"}});
    wide.setFormat(BspFormat::bsp2);
    bspwriter::PakWriter writer;
    writer.add("maps/views.bsp", twoViews().build());
    writer.add("maps/sub/demo.bsp", bspwriter::makeDemoLevel().build());
    writer.add("maps/wide.bsp", wide.build());
    writer.add("readme.txt", {'h', 'e', 'l', 'l', 'o'});
    const std::string archive = dir + "/id1/pak0.pak";
    ASSERT_TRUE(writer.writeFile(archive));

    std::vector<uint8_t> damagedBytes = writer.build();
    // The directory offset is stored in bytes 4 to 7, lowest byte first. 0x40 in byte 7 makes it
    // at least 1073741824.
    damagedBytes[4 + 3] = 0x40;  // directory offset far past the end
    const std::string damaged = dir + "/id1/pak1.pak";
    writeBytes(damaged, damagedBytes);
    // Read back from the bytes, because the three lower bytes still hold the writer's own offset,
    // which depends on the size of the members.
    const std::string damagedOffset = std::to_string(readInt32(&damagedBytes[4]));

    // The rows separate four failures: no such member, a member that is no level, an archive whose
    // directory is out of reach, and no archive at all. The 256 bytes in the damaged row are the
    // directory's four entries of 64 bytes. "hell" is the first four bytes of "hello".
    struct Row {
        std::string input;
        int code;
        std::string output;
    } rows[] = {
        {archive + "/maps/views.bsp", 0, "2\n"},
        {archive + "/maps/sub/demo.bsp", 0, "1\n"},
        {archive + "/maps/wide.bsp", 0, "3\n"},
        {archive + "/maps/e1m9.bsp", 1,
         "Invalid map file: " + archive + "/maps/e1m9.bsp: archive " + archive + " has no member maps/e1m9.bsp\n"},
        {archive + "/readme.txt", 1,
         "Invalid map file: " + archive + "/readme.txt: not a Quake 1 level (it begins with \"hell\")\n"},
        {damaged + "/maps/views.bsp", 1,
         "Invalid map file: " + damaged + "/maps/views.bsp: archive " + damaged + " is damaged: directory of 256 bytes at offset " +
             damagedOffset + " lies outside the file of " + std::to_string(damagedBytes.size()) + " bytes\n"},
        {dir + "/id1/pak2.pak/maps/views.bsp", 1, "Could not open map file: " + dir + "/id1/pak2.pak/maps/views.bsp: No such file or directory\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const Outcome o = runLevelray("-l -i " + quoted(row.input));
        EXPECT_EQ(o.code, row.code);
        EXPECT_EQ(o.output, row.output);
    }
}

// A file at the path itself always wins, even inside a folder named like an archive.
TEST_F(PakProgram, AFileAtThePathIsReadAsThatFile) {
    // Here game.pak is a folder, so the same form of path leads to an ordinary file and must not
    // be taken for a member of an archive.
    fs::create_directories(dir + "/game.pak/maps");
    ASSERT_TRUE(twoViews().writeFile(dir + "/game.pak/maps/views.bsp"));
    const Outcome o = runLevelray("-l -i " + quoted(dir + "/game.pak/maps/views.bsp"));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, "2\n");
}

TEST_F(PakProgram, RenderOfAMemberEqualsTheRenderOfTheFile) {
    const LevelWriter demo = bspwriter::makeDemoLevel();
    // A copy is switched to the wider format, so both levels hold the same content and must give
    // the same picture.
    LevelWriter wideDemo = demo;
    wideDemo.setFormat(BspFormat::bsp2);
    const std::string file = dir + "/demo.bsp";
    ASSERT_TRUE(demo.writeFile(file));
    bspwriter::PakWriter writer;
    // Another level goes in first, so a program that read the first member instead of the named
    // one would render a different picture.
    writer.add("maps/other.bsp", twoViews().build());
    writer.add("maps/demo/demo.bsp", demo.build());
    writer.add("maps/demo/wide.bsp", wideDemo.build());
    const std::string archive = dir + "/id1/pak0.pak";
    ASSERT_TRUE(writer.writeFile(archive));

    const std::vector<uint8_t> reference = renderOf(file, dir + "/file.tga");
    EXPECT_TRUE(renderOf(archive + "/maps/demo/demo.bsp", dir + "/member.tga") == reference);
    EXPECT_TRUE(renderOf(archive + "/maps/demo/wide.bsp", dir + "/wide.tga") == reference);
}

TEST_F(PakProgram, SharedLevelsFromAnArchive) {
    const char* levels = std::getenv("LEVELRAY_LEVELS");
    if (!levels) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    // Each file is stored at a different depth: in maps, in a folder below maps, and at the top of
    // the archive with no folder.
    const std::pair<const char*, const char*> members[] = {{"pd_gravity.bsp", "maps/pd_gravity.bsp"},
                                                           {"pd_heal.bsp", "maps/progs_dump/pd_heal.bsp"},
                                                           {"brick01.bsp", "brick01.bsp"}};
    bspwriter::PakWriter writer;
    for (const auto& [file, member] : members) writer.add(member, readFile(std::string(levels) + "/" + file));
    const std::string archive = dir + "/id1/pak0.pak";
    ASSERT_TRUE(writer.writeFile(archive));

    for (const auto& [file, member] : members) {
        SCOPED_TRACE(member);
        const Outcome fromFile = runLevelray("-l -i " + quoted(std::string(levels) + "/" + file));
        const Outcome fromMember = runLevelray("-l -i " + quoted(archive + "/" + member));
        EXPECT_EQ(fromMember.code, 0);
        // The plain file's output is the reference, so the test needs no camera counts of its own.
        // The exit code check above rules out an error message as a match.
        EXPECT_EQ(fromMember.output, fromFile.output);
    }
    const std::vector<uint8_t> reference = renderOf(std::string(levels) + "/pd_heal.bsp", dir + "/file.tga");
    EXPECT_TRUE(renderOf(archive + "/maps/progs_dump/pd_heal.bsp", dir + "/member.tga") == reference);
}

}  // namespace levelray
