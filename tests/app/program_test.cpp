/*
 * Runs levelray with chosen command lines and checks the exit code together with the printed text.
 * The parse table compares the whole output, while the picture test writes a small room level into
 * a temporary folder, renders it and looks for one note in the output. The last test calls
 * nearlyBlack directly on a hand-filled image to pin down the limit behind that note.
 */
#include <gtest/gtest.h>


#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/light_room.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "app/render_run.h"
#include "tests/app/usage_text.h"

namespace levelray {

TEST(Program, HelpPrintsUsage) {
    const Outcome o = runLevelray("--help");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, expectedUsage(LEVELRAY_BINARY) + "\n");
}

TEST(Program, VersionPrintsTheProjectVersion) {
    const Outcome o = runLevelray("--version");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, std::string("levelray ") + LEVELRAY_VERSION + "\n");
}

TEST(Program, ParseFailures) {
    struct Row {
        const char* arguments;
        const char* output;
    };
    const Row rows[] = {
        {"", "Parse failed: No map file specified\n"},
        {"-i m.bsp", "Parse failed: No image file specified\n"},
        {"--help extra", "Parse failed: Unparsed argument: extra\n"},
        {"-i m.bsp -o out.tga -w ''", "Parse failed: No valid integer argument for flag: -w\n"},
        {"-i m.bsp -o out.tga -j 0", "Parse failed: Value out of range for flag --threads: 0 (accepted: 1 to 1024)\n"},
        // A mistyped flag: one hint on a line of its own, none where nothing is close.
        {"-i m.bsp -o out.tga --lightning baked",
         "Parse failed: Unparsed argument: --lightning\nDid you mean --lighting?\n"},
        {"-i m.bsp -o out.tga --width=640",
         "Parse failed: Unparsed argument: --width=640\nA flag's value is the next word: --width 640\n"},
        {"-i m.bsp -o out.tga --colour red", "Parse failed: Unparsed argument: --colour\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome o = runLevelray(row.arguments);
        EXPECT_EQ(o.code, 1);
        // Compares the whole output, so a missing hint fails its row, and so does a hint printed
        // where nothing is close.
        EXPECT_EQ(o.output, row.output);
    }
}


// A traced picture of a level lit only by its compiler is nearly black: one
// note says where its light is, held back by --quiet.
TEST(Program, ANearlyBlackTracedPictureIsExplained) {
    const TempFolder folder("levelray_black_picture");
    struct Row {
        bool baked;      // the level has lightmaps
        bool lamp;       // and a light entity
        const char* more;
        // Only the first row gets the note: the others ask for baked light, ask for quiet, have a
        // lamp to trace, or have no baked light to point to.
        bool note;
    } rows[] = {
        {true, false, "", true},
        {true, false, " --lighting baked", false},
        {true, false, " -q", false},
        {true, true, "", false},
        {false, false, "", false},
    };
    const std::string note = "The picture is nearly black in traced light; --lighting baked shows the level's own light\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.baked) + std::to_string(row.lamp) + row.more);
        light_room::Room room;
        room.bakedSamples = row.baked;
        if (row.lamp) room.entities.push_back(light_room::light("0 0 300", {{"light", "600"}}));
        const std::string level = folder / "room.bsp";
        ASSERT_TRUE(room.writer().writeFile(level));
        // The division binds tighter than the plus, so the path is joined before the quotes go
        // round it. row.more is appended as it stands, which is why its flags begin with a space.
        const Outcome o = runLevelray("-i '" + level + "' -o '" + folder / "room.tga" +
                                      "' -w 16 -h 12 --shadows 0 --occlusion 0" + row.more);
        EXPECT_EQ(o.code, 0) << o.output;
        EXPECT_EQ(o.output.find(note) != std::string::npos, row.note) << o.output;
    }
}

TEST(Program, NearlyBlackIsAMeanBelowTwo) {
    Image image(2, 1);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 255;  // alpha does not count
    // Clears bytes 0 to 2 and 4 to 6, the colours of both pixels, and leaves bytes 3 and 7 at 255.
    // If alpha counted, the mean would be 510 / 8, far above the limit.
    for (int c = 0; c < 3; ++c) image.pixels[size_t(c)] = image.pixels[size_t(4 + c)] = 0;
    EXPECT_TRUE(nearlyBlack(image));
    image.pixels[0] = 11;  // a mean of 11 / 6 over the channels
    EXPECT_TRUE(nearlyBlack(image));
    image.pixels[1] = 1;  // 12 / 6
    // A mean of exactly 2 is already outside: the limit is strict.
    EXPECT_FALSE(nearlyBlack(image));
    // Without pixels there is no mean to take, and the answer must be no.
    EXPECT_FALSE(nearlyBlack(Image(0, 0)));
}

}  // namespace levelray
