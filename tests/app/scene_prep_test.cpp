/*
 * Checks how a scene's light is settled before rendering, first on scenes in memory and then
 * through the program. The first tests follow showFullLightAt as it scales styled lights for a
 * moment in time, copying the shared light record only when a scale changes. The next one bakes a
 * room with known settings and expects settleLightSettings to read them back. The program tests
 * need real levels, named by environment variables, and are skipped without them; they compare
 * pictures or notes from pairs of runs that differ in one thing.
 */
#include "app/scene_prep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/game_clock.h"
#include "level/entities.h"
#include "files/file_source.h"
#include "level/light_lumps.h"
#include "level/loader.h"
#include "tests/support/lit_room.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {
namespace {

// Makes one light for each style in the order given, so lights[i] belongs to the i-th style of the
// list.
Scene sceneWithStyles(std::initializer_list<int32_t> styles) {
    auto lights = std::make_shared<LevelLights>();
    for (int32_t style : styles) {
        LightSource light;
        light.style = style;
        lights->lights.push_back(light);
    }
    Scene scene;
    scene.levelLights = std::move(lights);
    return scene;
}

TEST(ShowFullLightAt, StyledLightsFollowTheirLetterAgainstTheSteadyOne) {
    Options options;
    options.render.lighting = Lighting::full;
    options.render.time = 1.0;  // style 2's letter k, style 11's letter k, 12-31 have no string
    Scene scene = sceneWithStyles({0, 1, 2, 11, 12, 300});
    // Holds on to the first record, so the test can tell a copy from a change made in place.
    const std::shared_ptr<const LevelLights> before = scene.levelLights;
    showFullLightAt(scene, {}, options);
    ASSERT_NE(scene.levelLights, before) << "the level's own record is copied, not changed";
    // The scale of the steady letter m: 12 steps above a, 22 a step, over 256, which is 1.03125.
    // Expected scales are divided by it, so a light showing m stays at exactly 1.
    const float m = 22.0f * 12.0f / 256.0f;
    const auto scale = [&](size_t i) { return scene.levelLights->lights[i].styleScale; };
    EXPECT_EQ(scale(0), 1.0f);
    EXPECT_EQ(scale(1), 1.0f);  // style 1 shows m at 1.0
    EXPECT_EQ(scale(2), styleScaleAt(standardLightStyle(2), 1.0) / m);
    EXPECT_EQ(scale(3), styleScaleAt(standardLightStyle(11), 1.0) / m);
    // A style in the table without a string counts as a plain 1 before the division, so it ends
    // slightly below the steady light: 256 / 264, about 0.97.
    EXPECT_EQ(scale(4), 1.0f / m);
    EXPECT_EQ(scale(5), 1.0f) << "a style past the table is left alone";
    // The light at index 2 was scaled in the copy, while the first record still has its 1.
    EXPECT_EQ(before->lights[2].styleScale, 1.0f);
}

TEST(ShowFullLightAt, OnlyFullLightAndOnlyWhenAStyleMoves) {
    Options options;
    options.render.time = 0.95;  // style 9 shows z
    for (Lighting lighting : {Lighting::traced, Lighting::baked}) {
        options.render.lighting = lighting;
        Scene scene = sceneWithStyles({9});
        const auto before = scene.levelLights;
        showFullLightAt(scene, {}, options);
        // Compares pointers, not contents: with traced or baked light the record must not even be
        // copied, though style 9 is away from m at this time.
        EXPECT_EQ(scene.levelLights, before);
    }
    options.render.lighting = Lighting::full;
    // Style 1 shows m at this time, so both scales come out as 1 and no copy is needed.
    options.render.time = 1.0;
    Scene steady = sceneWithStyles({0, 1});
    const auto before = steady.levelLights;
    showFullLightAt(steady, {}, options);
    EXPECT_EQ(steady.levelLights, before) << "nothing moves at this moment: the record is shared as it was";
    options.render.time = 0.95;
    Scene bright = sceneWithStyles({9});
    showFullLightAt(bright, {}, options);
    // Letter z is 25 steps above a, so 25 * 22 = 550 against the 264 of m: a scale of about 2.08.
    EXPECT_EQ(bright.levelLights->lights[0].styleScale, (550.0f / 256.0f) / (264.0f / 256.0f));
}

// A gamma read from the lightmaps is named in the note and becomes the
// level's `_gamma`, in place of its own: the fit's light has none, so the
// level's key would curve the light a second time.
TEST(LightSettingsNote, NamesAGammaReadAndItReplacesTheLevelsOwn) {
    using namespace light_room;
    const std::vector<KeyValues> lights = {light("-300 -200 200", {{"light", "250"}}),
                                           light("300 250 100", {{"light", "200"}, {"wait", "0.5"}})};
    struct Row {
        KeyValues made, own;
        float gamma;
        std::string words;
    };
    // In the first row the lightmaps are made with a gamma and the level names none. In the second
    // it is the other way round: the level's 2 must give way to 1, and the note stays silent about
    // gamma.
    const Row rows[] = {
        {{{"_range", "0.5"}, {"_gamma", "1.5"}}, {}, 1.5f, ", gamma 1.5"},
        {{{"_range", "0.5"}}, {{"_gamma", "2"}}, 1.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        const Room own{row.own, lights};
        // The level carries row.own, while its light is made with row.made. The range of 0.5 is in
        // row.made alone, so the note can only have it from the lightmaps.
        Scene scene = litRoom(own, {Slot{0, Room{row.made, lights}}});
        std::vector<Entity> entities;
        Scene unused;
        // Run for the entity list, which settleLightSettings needs; the scene built along with it
        // is not used. An empty message means the level loaded.
        ASSERT_EQ(buildScene(*bytesInMemory(own.writer().build()), unused, SceneLimits(), nullptr, nullptr, &entities)
                      .message,
                  "");
        Options options;
        options.render.lighting = Lighting::full;
        const std::vector<std::string> notes = settleLightSettings(scene, entities, "room.bsp", options);
        ASSERT_EQ(notes.size(), 1u);
        const std::string prefix = "Light settings read from the lightmaps of room.bsp: no bounce, range 0.5";
        EXPECT_EQ(notes[0].substr(0, prefix.size()), prefix) << notes[0];
        // Checks both directions: gamma is named when one was read, and is absent when none was.
        EXPECT_EQ(notes[0].find("gamma") != std::string::npos, !row.words.empty()) << notes[0];
        if (!row.words.empty()) {
            EXPECT_NE(notes[0].find(row.words), std::string::npos) << notes[0];
        }
        EXPECT_EQ(scene.levelLights->gamma, row.gamma);
    }
}

// With the level's own keys or a list of them, full light never reads the
// lightmaps: a copy of the level with an empty lighting lump draws the same
// picture. The settings read from the lightmaps do depend on them.
TEST(LightSettingsProgram, TheLevelsKeysAndAListNeverReadTheLightmaps) {
    const char* shared = std::getenv("LEVELRAY_LEVELS");
    if (!shared) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    TempFolder folder("levelray_light_settings_unlit");
    const std::string level = std::string(shared) + "/pd_lava.bsp";
    std::vector<uint8_t> bytes = readFile(level);
    // The header is 4 bytes and 15 lump entries of 8, 124 in all. The write below lands inside it,
    // so a file that failed to load must stop here.
    ASSERT_GT(bytes.size(), 4u + 15u * 8u);
    // The header's eighth lump is the lighting: its length to 0.
    const size_t lengthAt = 4 + 8 * 8 + 4;
    const uint32_t none = 0;
    std::memcpy(&bytes[lengthAt], &none, 4);
    const std::string unlit = folder / "unlit.bsp";
    ASSERT_TRUE(writeBytes(unlit, bytes));
    // Renders one small picture with full light and returns its bytes. Each call of a pair needs
    // its own name, so that neither reads the other's file.
    const auto picture = [&](const std::string& input, const std::string& settings, const std::string& name) {
        const std::string output = folder / name;
        const Outcome run = runLevelray({"-i", input, "-o", output, "--lighting", "full", "-w", "64", "-h", "48",
                                         "-q", "-j", "2", "--light-settings", settings});
        EXPECT_EQ(run.code, 0) << run.output;
        return readFile(output);
    };
    for (const std::string settings : {"level", "_bounce 1 _bouncescale 0.5 dirt 1 _range 0.7"}) {
        SCOPED_TRACE(settings);
        const std::vector<uint8_t> lit = picture(level, settings, "lit.tga");
        // Two empty results would compare equal, so the first must be shown to hold a picture.
        ASSERT_FALSE(lit.empty());
        EXPECT_TRUE(lit == picture(unlit, settings, "unlit.tga")) << "the lightmaps changed the picture";
    }
    // The counterpart of the loop: settings read from the lightmaps must differ once the lump is
    // empty, which also shows that the edit takes effect.
    EXPECT_FALSE(picture(level, "auto", "lit_auto.tga") == picture(unlit, "auto", "unlit_auto.tga"));
}


// The settings are read from the level's own faces and lightmaps: the game
// folder's models, which its compiler never saw, do not move them.
TEST(LightSettingsProgram, TheGamesModelsDoNotMoveTheSettingsRead) {
    const char* shared = std::getenv("LEVELRAY_LEVELS");
    const char* game = std::getenv("LEVELRAY_GAME");
    if (!shared || !game) GTEST_SKIP() << "LEVELRAY_LEVELS or LEVELRAY_GAME is not set";
    TempFolder folder("levelray_light_settings_models");
    for (const char* level : {"pd_breakables", "pd_lava"}) {
        SCOPED_TRACE(level);
        const std::string input = std::string(shared) + "/" + level + ".bsp";
        // Runs the level with the given model flags and returns the settings note up to the end of
        // its line, or an empty string if there is none. The run goes without -q, since its
        // printed output is what gets searched.
        const auto note = [&](const std::vector<std::string>& models) {
            std::vector<std::string> arguments = {"-i", input, "-o", folder / "out.tga", "--lighting", "full",
                                                  "-w", "32", "-h", "24", "-j", "2"};
            arguments.insert(arguments.end(), models.begin(), models.end());
            const Outcome run = runLevelray(arguments);
            EXPECT_EQ(run.code, 0) << run.output;
            const size_t at = run.output.find("Light settings read from the lightmaps of ");
            return at == std::string::npos ? std::string() : run.output.substr(at, run.output.find('\n', at) - at);
        };
        const std::string alone = note({"--no-models"});
        // Without a note here, two runs that both lack it would pass as equal.
        ASSERT_FALSE(alone.empty());
        // Same level, now with the game folder's models: the note must match to the letter.
        EXPECT_EQ(note({"--game", std::string(game) + "/id1"}), alone);
    }
}

}  // namespace
}  // namespace levelray
