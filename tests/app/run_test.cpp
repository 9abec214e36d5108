/*
 * Calls runParsed in this process with the camera list switched on, and checks what it prints and
 * returns. A good level prints its number of cameras and gives 0; a missing or cut-off file prints
 * its reason and gives 1. The inputs are temporary files made from one lit room.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;

TEST(RunParsed, PrintsTheCameraCountOrTheFailure) {
    const std::vector<uint8_t> twoViews = litRoom([](LevelWriter& writer, int32_t) {
        // With this intermission view added, the level is expected to count 2 cameras.
        writer.addEntity({{"classname", "info_intermission"}, {"origin", "8 0 0"}, {"mangle", "0 90 0"}});
    });
    TempFile level("run_views.bsp");
    ASSERT_TRUE(writeBytes(level.path, twoViews));
    TempFile damaged("run_damaged.bsp");
    // Keeps the first 50 bytes, fewer than the 124 of the header, so reading must stop there with
    // the size named.
    ASSERT_TRUE(writeBytes(damaged.path, std::vector<uint8_t>(twoViews.begin(), twoViews.begin() + 50)));
    const std::string missing = testing::TempDir() + "missing.bsp";
    struct Case {
        std::string input;
        bool ambient;
        int status;
        std::string printed;
    } cases[] = {
        {level.path, false, 0, "2\n"},
        {level.path, true, 0, "2\n"},
        {missing, false, 1, "Could not open map file: " + missing + ": No such file or directory\n"},
        {damaged.path, false, 1,
         "Invalid map file: " + damaged.path + ": file is 50 bytes, too short for the 124-byte header\n"},
    };
    for (const Case& c : cases) {
        Options options;
        options.input = c.input;
        options.cameraList = true;
        // Set only when the case asks for it; an ambient value must not change the count.
        if (c.ambient) options.ambient = 0.5f;
        // Capturing starts before the Reporter is made, so nothing it prints can slip past.
        testing::internal::CaptureStdout();
        Reporter report;
        int status = runParsed(options, report);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.input;
        EXPECT_EQ(status, c.status) << c.input;
    }
}

}  // namespace levelray
