/*
 * Renders two levels with the levelray program on 1, 3 and 8 threads and requires the same picture
 * bytes and the same printed note of light settings each time. The levels come from the folder
 * named by LEVELRAY_LEVELS, and the test is skipped where that is not set. The one-thread run goes
 * first and is the reference for the other two.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace {

// The settings read from a level's lightmaps, and so its full picture, are
// the same on any --threads: levels whose fit has a bounce, occlusion and
// styled lightmaps.
TEST(LightSettingsProgram, TheSamePictureAndNoteOnAnyThreadCount) {
    const char* shared = std::getenv("LEVELRAY_LEVELS");
    if (!shared) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    TempFolder folder("levelray_light_settings_threads");
    for (const char* level : {"pd_keys", "pd_breakables"}) {
        SCOPED_TRACE(level);
        const std::string input = std::string(shared) + "/" + level + ".bsp";
        std::vector<uint8_t> first;
        std::string firstNote;
        for (const char* threads : {"1", "3", "8"}) {
            const std::string output = folder / (std::string(level) + "_" + threads + ".png");
            const Outcome run = runLevelray({"-i", input, "-o", output, "--lighting", "full", "-w", "80", "-h", "60",
                                             "--no-models", "-j", threads});
            ASSERT_EQ(run.code, 0) << run.output;
            const size_t at = run.output.find("Light settings read from the lightmaps of ");
            ASSERT_NE(at, std::string::npos) << run.output;
            // Cuts the note at the end of its line, so that whatever else the run prints has no
            // part in the comparison.
            const std::string note = run.output.substr(at, run.output.find('\n', at) - at);
            const std::vector<uint8_t> picture = readFile(output);
            ASSERT_FALSE(picture.empty());
            // An empty first marks the one-thread run; this works because an empty picture has
            // already failed the test above.
            if (first.empty()) {
                first = picture;
                firstNote = note;
                EXPECT_NE(note.find("bounce 1 x"), std::string::npos) << note;
                continue;
            }
            EXPECT_EQ(note, firstNote) << threads;
            // Compared inside EXPECT_TRUE so that a difference prints the thread count and not the
            // bytes of both pictures.
            EXPECT_TRUE(picture == first) << threads << " threads draw another picture";
        }
    }
}

}  // namespace

}  // namespace levelray
