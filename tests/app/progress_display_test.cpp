#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/progress_display.h"
#include "tests/app/progress_text.h"

namespace levelray {

namespace {

// Feeds the readings to a display and returns what it printed.
std::string displayed(const std::vector<float>& readings) {
    std::FILE* out = std::tmpfile();
    ProgressDisplay display(out);
    for (float r : readings) display.show(r);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
}

}  // namespace

TEST(ProgressDisplay, PrintsEveryMarkBetweenTwoReadings) {
    EXPECT_EQ(displayed({0.05f}), ".....");
    EXPECT_EQ(displayed({0.05f, 0.35f}), "....." "...." " 10%\n" "........." " 20%\n" "........." " 30%\n" ".....");
    EXPECT_EQ(displayed({0.0f, 0.25f, 0.5f, 0.97f, 1.0f}), completeBar());
    EXPECT_EQ(displayed({1.0f}), completeBar());
    EXPECT_EQ(displayed({0.0f, 0.0f}), "");
    EXPECT_EQ(displayed({0.009f, 0.011f, 0.019f}), ".");
}

TEST(ProgressDisplay, FollowingAJobEndsAtHundredAfterTheLastReading) {
    // The job finishes between the display's reading of 0.97 and its look at
    // whether it has finished.
    std::FILE* out = std::tmpfile();
    ProgressDisplay display(out);
    const std::vector<float> readings = {0.5f, 0.97f, 1.0f};
    size_t next = 0, looks = 0;
    followProgress(
        display, [&] { return readings.at(next++); }, [&] { return ++looks >= 2; });
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(display.shown(), 100);
    std::fclose(out);
}

}  // namespace levelray
