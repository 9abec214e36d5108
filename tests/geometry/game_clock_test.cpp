/*
 * Checks two lookups driven by the game's time in seconds: the brightness scale a light style
 * gives and the frame a texture animation shows. Both work in whole tenths of a second, so the
 * rows sit on and between those steps.
 */
#include "geometry/game_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace levelray {
namespace {

TEST(LightStyles, LettersAtSeveralTimes) {
    // A letter holds for a tenth of a second: style 2 is still at 'a' at 0.05 and moves on to 'b'
    // at 0.1.
    const struct {
        int style;
        double time;
        char letter;
    } rows[] = {
        {0, 0.0, 'm'},  {0, 123.4, 'm'}, {2, 1.0, 'k'},  {2, 0.0, 'a'},   {2, 0.05, 'a'}, {2, 0.1, 'b'},
        {2, 2.55, 'z'}, {2, 5.1, 'a'},   {5, 1.0, 't'},  {7, 1.0, 'e'},   {8, 1.0, 'a'},  {9, 1.0, 'z'},
        {9, 0.75, 'a'}, {9, 0.8, 'z'},   {9, 1.6, 'a'},  {11, 1.0, 'k'},  {4, 1.1, 'a'},  {4, 1.0, 'm'},
        {1, 1.0, 'm'},  {1, 0.2, 'n'},   {6, 0.0, 'n'},  {10, 1.2, 'a'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.style) + " at " + std::to_string(row.time));
        EXPECT_EQ(styleScaleAt(standardLightStyle(row.style), row.time), float(22 * (row.letter - 'a')) / 256.0f);
    }
    // 'm' is 12 letters past 'a', and 12 * 22 / 256 = 1.03125, slightly more than 1.
    EXPECT_EQ(styleScaleAt("m", 1.0), 1.03125f);
    EXPECT_EQ(styleScaleAt("z", 1.0), 550.0f / 256.0f);
    EXPECT_EQ(styleScaleAt("", 1.0), 1.0f);
    EXPECT_EQ(standardLightStyle(12), nullptr);
    EXPECT_EQ(standardLightStyle(-1), nullptr);
    // A time past the int range of tenths keeps the last one.
    EXPECT_EQ(styleScaleAt(standardLightStyle(2), 1e12), styleScaleAt(standardLightStyle(2), 214748364.7));
}

// ((int)(10 T) mod 2N) / 2: five frames a second, on the game's clock.
TEST(TextureAnimation, FramesAtSeveralTimes) {
    // For 3 frames at 1.0, 10 mod 6 is 4, and half of that is frame 2.
    const struct {
        int32_t frames;
        double time;
        int32_t frame;
    } rows[] = {
        {1, 1.0, 0}, {2, 1.0, 1}, {3, 1.0, 2}, {4, 1.0, 1}, {5, 1.0, 0}, {6, 1.0, 5}, {10, 1.0, 5},
        {4, 0.0, 0}, {4, 0.19, 0}, {4, 0.2, 1}, {4, 0.79, 3}, {4, 0.8, 0}, {4, 1.25, 2}, {2, 0.45, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.frames) + " frames at " + std::to_string(row.time));
        EXPECT_EQ(animationFrameAt(row.frames, row.time), row.frame);
    }
}

}  // namespace
}  // namespace levelray
