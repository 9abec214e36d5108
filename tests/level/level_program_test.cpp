/*
 * Runs the levelray program on small generated levels and compares its exit code and printed text
 * with exact expectations. Each level goes from a LevelWriter to a temporary file, whose path is
 * quoted into the argument string for runLevelray. The last test reads levels from the directory
 * named by LEVELRAY_LEVELS and is skipped when that is unset.
 */
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>

#include "tests/support/run_program.h"
#include "tests/support/level_fixtures.h"

namespace levelray {

using namespace fixtures;

TEST(LevelProgram, CameraListAndLoadFailures) {
    TempFile views("program_views.bsp");
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 0"}});
    // The expected count is 2: with two intermissions in the level, the player start is not listed
    // as a third camera.
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "8 0 0"}});
    ASSERT_TRUE(writer.writeFile(views.path));

    TempFile damaged("program_damaged.bsp");
    std::vector<uint8_t> bytes = writer.build();
    // The header is a 4-byte version followed by 8-byte entries of offset and length. The length
    // of entry 7 therefore starts at byte 8 + 56 = 64, and byte 67 is its top byte.
    bytes[8 + 8 * 7 + 3] = 0x7f;  // faces lump length far past the end
    FILE* out = std::fopen(damaged.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    const std::string missing = testing::TempDir() + "program_missing.bsp";

    struct Row {
        std::string arguments;
        int code;
        std::string output;
    } rows[] = {
        {"-i '" + views.path + "' -l", 0, "2\n"},
        {"--camera-list --ambient 0.5 -i '" + views.path + "'", 0, "2\n"},
        {"-i '" + missing + "' -l", 1, "Could not open map file: " + missing + ": No such file or directory\n"},
        {"-i '" + missing + "' -o out.tga", 1, "Could not open map file: " + missing + ": No such file or directory\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome o = runLevelray(row.arguments);
        EXPECT_EQ(o.code, row.code);
        EXPECT_EQ(o.output, row.output);
    }

    const Outcome o = runLevelray("-i '" + damaged.path + "' -l");
    EXPECT_EQ(o.code, 1);
    const std::string prefix = "Invalid map file: " + damaged.path + ": faces lump at offset ";
    // Only the text up to the offset is compared, as the offset itself depends on how the writer
    // lays out the file.
    EXPECT_EQ(o.output.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.output.back(), '\n');
}

TEST(LevelProgram, SharedLevelCameraCounts) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    const std::pair<const char*, const char*> levels[] = {
        {"pd_gravity.bsp", "2\n"}, {"pd_keys.bsp", "1\n"}, {"pd_heal.bsp", "1\n"}, {"brick01.bsp", "1\n"}};
    for (const auto& [file, count] : levels) {
        const Outcome o = runLevelray(std::string("-l -i '") + dir + "/" + file + "'");
        EXPECT_EQ(o.code, 0) << file;
        EXPECT_EQ(o.output, count) << file;
    }
}

}  // namespace levelray
