/*
 * Checks how the light settings written as key lines in a level's entity text become the numbers
 * that lighting works with. Small lumps are built as strings; read() and onlyLight() parse them,
 * pass the entities to readLevelLights() and hand back the result, whose fields are compared with
 * literals. Tables of rows cover the many spellings and ranges, and a row gets a fresh parse, so
 * it cannot lean on the one before it. Later tests go a step further: withAmbient() and
 * withWorldKeys() derive a changed set from an existing one, and readModelLight() takes the keys
 * of a single brush entity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "level/compiler_lights.h"
#include "level/entities.h"
#include "light/full_light.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

// Radians in one degree, since std::cos and std::sin take radians: 60 degrees become about 1.0472.
// The value is rounded, so results made with it are compared within a tolerance.
constexpr float kDegree = 3.14159265f / 180.0f;

// The lights of an entities lump written as the level holds it; the
// textures, by directory index, resolve `_surface`.
LevelLights read(const std::string& text, const std::vector<std::string>& textures = {}) {
    // The parser gets a pointer and a length, so the text has to stay alive until it returns; the
    // caller's string does, even when it is a temporary.
    return readLevelLights(parseEntities(text.data(), text.size()), textures);
}

// One light entity of these key lines after a bare worldspawn.
LightSource onlyLight(const std::string& lines) {
    // The key lines are pasted in just before the closing brace, so each of them must bring its
    // own newline.
    const LevelLights lights = read("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n" + lines + "}\n");
    // EXPECT and not ASSERT, because the fatal gtest macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_EQ(lights.lights.size(), 1u) << lines;
    // After a failed count the test goes on with a default light instead of indexing an empty
    // list.
    return lights.lights.empty() ? LightSource() : lights.lights[0];
}

TEST(CompilerLights, DefaultsOfABareLightAndWorld) {
    const LevelLights lights = read("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n}\n");
    EXPECT_EQ(lights.scaleDistance, 1.0f);
    EXPECT_EQ(lights.angleScale, 0.5f);
    expectNear(lights.minlight, Vec3(0, 0, 0), 0.0f, "no minimum light");
    EXPECT_FALSE(lights.minlightDirt);
    EXPECT_EQ(lights.maxlight, 0.0f);
    EXPECT_EQ(lights.range, 0.5f);
    EXPECT_EQ(lights.gamma, 1.0f);
    EXPECT_FALSE(lights.dirt);
    EXPECT_EQ(lights.dirtDepth, 128.0f);
    EXPECT_EQ(lights.dirtScale, 1.0f);
    EXPECT_EQ(lights.dirtGain, 1.0f);
    EXPECT_EQ(lights.dirtAngle, 88.0f);
    EXPECT_EQ(lights.bounce, 0.0f);
    EXPECT_EQ(lights.bounceScale, 1.0f);
    EXPECT_EQ(lights.bounceColourScale, 0.0f);
    EXPECT_TRUE(lights.suns.empty());
    // A fatal check, because the next line takes the first element by reference.
    ASSERT_EQ(lights.lights.size(), 1u);
    const LightSource& l = lights.lights[0];
    EXPECT_EQ(l.light, 300.0f);
    EXPECT_EQ(l.wait, 1.0f);
    EXPECT_EQ(l.falloff, Falloff::linear);
    EXPECT_EQ(l.falloffDistance, 0.0f);
    expectNear(l.colour, Vec3(255, 255, 255), 0.0f, "white");
    // The light keeps -1 and not a copy of the world's 0.5, so code that uses a light has to look
    // the angle scale up in the world when it meets a negative value. The same holds for `dirt`
    // below.
    EXPECT_EQ(l.angleScale, -1.0f) << "the world's";
    EXPECT_EQ(l.styleScale, 1.0f);
    EXPECT_FALSE(l.spot);
    // The field holds the cosine of half the cone: 40 degrees across is 20 to each side of the
    // axis, a cosine of about 0.94.
    EXPECT_NEAR(l.outerCos, std::cos(20.0f * kDegree), 1e-6f) << "a cone of 40 degrees";
    // No cosine passes 1, so an inner limit above 1 is one that no direction can reach, which
    // leaves the cone without a soft band.
    EXPECT_GT(l.innerCos, 1.0f) << "a hard edge";
    EXPECT_EQ(l.deviance, 0.0f);
    EXPECT_EQ(l.samples, 16);
    EXPECT_EQ(l.dirt, -1) << "the world's";
    EXPECT_FALSE(l.sun);
    // Name ids start at 0, so -1 marks a light that is no surface template.
    EXPECT_EQ(l.surfaceName, -1);
}

// Keys are read with or without one leading underscore; of two lines of
// one key, the last wins, spelt either way.
TEST(CompilerLights, KeysFoldTheirLeadingUnderscore) {
    struct Row {
        const char* lines;
        float light;
    };
    const Row rows[] = {
        {"\"light\" \"200\"\n", 200},
        {"\"_light\" \"200\"\n", 200},
        {"\"light\" \"100\"\n\"_light\" \"200\"\n", 200},
        {"\"_light\" \"100\"\n\"light\" \"200\"\n", 200},
        {"\"__light\" \"200\"\n", 300},  // one underscore only: another key
        {"\"light\" \"x\"\n", 300},      // not a number: the default
    };
    // The lines are printed on failure because the rows have no name of their own.
    for (const Row& row : rows) EXPECT_EQ(onlyLight(row.lines).light, row.light) << row.lines;
    // One light mixes both spellings over four keys, to show that the folding belongs to the
    // reading of keys in general and not to `light` alone. The delay of 2 also shows a number
    // turning into a falloff kind.
    const LightSource l = onlyLight("\"color\" \"255 0 0\"\n\"_wait\" \"2\"\n\"delay\" \"2\"\n\"_deviance\" \"4\"\n");
    expectNear(l.colour, Vec3(255, 0, 0), 0.0f, "color");
    EXPECT_EQ(l.wait, 2.0f);
    EXPECT_EQ(l.falloff, Falloff::inverseSquare);
    EXPECT_EQ(l.deviance, 4.0f);
    // The world's keys fold the same way. A single brightness without a colour fills all three
    // channels, so 20 is read as the grey (20, 20, 20).
    const LevelLights world = read("{\n\"classname\" \"worldspawn\"\n\"minlight\" \"20\"\n\"_dist\" \"0.5\"\n}\n");
    expectNear(world.minlight, Vec3(20, 20, 20), 1e-4f, "minlight");
    EXPECT_EQ(world.scaleDistance, 0.5f);
}

TEST(CompilerLights, ValuesOutsideTheirRangeFallBack) {
    struct Row {
        const char* what;
        const char* lines;
        float wait;
        Falloff falloff;
        int32_t samples;
        // Rows are filled by position, so the last two numbers of each are the deviance and then
        // the falloff distance; swapping these two names would silently swap what the rows expect.
        float deviance, falloffDistance;
    };
    // Two policies meet here. A wait, delay, deviance or falloff outside its range gives the
    // default, so a delay of 6 is linear again and not the nearest kind, 5. The sample count is
    // clamped instead: 0 becomes 1 and 99999 becomes 1024, while a light without the key has 16.
    const Row rows[] = {
        {"wait 0", "\"wait\" \"0\"\n", 1, Falloff::linear, 16, 0, 0},
        {"wait below 0", "\"wait\" \"-2\"\n", 1, Falloff::linear, 16, 0, 0},
        {"delay past 5", "\"delay\" \"6\"\n", 1, Falloff::linear, 16, 0, 0},
        {"delay below 0", "\"delay\" \"-1\"\n", 1, Falloff::linear, 16, 0, 0},
        {"delay 5", "\"delay\" \"5\"\n", 1, Falloff::inverseSquareOffset, 16, 0, 0},
        {"no samples", "\"_samples\" \"0\"\n", 1, Falloff::linear, 1, 0, 0},
        {"too many samples", "\"_samples\" \"99999\"\n", 1, Falloff::linear, 1024, 0, 0},
        {"a deviance below 0", "\"_deviance\" \"-3\"\n", 1, Falloff::linear, 16, 0, 0},
        {"a falloff below 0", "\"_falloff\" \"-5\"\n", 1, Falloff::linear, 16, 0, 0},
        {"a falloff", "\"_falloff\" \"400\"\n", 1, Falloff::linear, 16, 0, 400},
    };
    for (const Row& row : rows) {
        // All five fields are compared for each row, so a bad value of one key is also shown to
        // leave the other four at their defaults.
        const LightSource l = onlyLight(row.lines);
        EXPECT_EQ(l.wait, row.wait) << row.what;
        EXPECT_EQ(l.falloff, row.falloff) << row.what;
        EXPECT_EQ(l.samples, row.samples) << row.what;
        EXPECT_EQ(l.deviance, row.deviance) << row.what;
        EXPECT_EQ(l.falloffDistance, row.falloffDistance) << row.what;
    }
}

TEST(CompilerLights, ColoursStylesAndOcclusion) {
    struct Row {
        const char* what;
        const char* lines;
        Vec3 colour;
        float styleScale;
        // The field does not use the key's numbers: `_dirt` -1 is stored as 0 (off), 1 as 1 (on),
        // and 0 as -1 (follow the world).
        int32_t dirt;
    };
    const Vec3 white(255, 255, 255);
    // A colour counts as fractions when no part of it passes 1: `1 0.5 0` is scaled by 255 to
    // (255, 127.5, 0), while the 2 in `2 0.5 0` leaves the whole triple as it stands. Spawnflag 1
    // turns a light off only if something can switch it, which is a targetname or a style from 32
    // to 63; the rows at 1 and 64 sit outside that range and stay lit.
    const Row rows[] = {
        {"0-255", "\"_color\" \"255 127.5 0\"\n", Vec3(255, 127.5f, 0), 1, -1},
        {"fractions of 255", "\"_color\" \"1 0.5 0\"\n", Vec3(255, 127.5f, 0), 1, -1},
        {"not all fractions", "\"_color\" \"2 0.5 0\"\n", Vec3(2, 0.5f, 0), 1, -1},
        {"targeted, starts off", "\"targetname\" \"t1\"\n\"spawnflags\" \"1\"\n", white, 0, -1},
        {"targeted, starts on", "\"targetname\" \"t1\"\n", white, 1, -1},
        {"style 32 off", "\"style\" \"32\"\n\"spawnflags\" \"1\"\n", white, 0, -1},
        {"style 63 off", "\"style\" \"63\"\n\"spawnflags\" \"1\"\n", white, 0, -1},
        {"style 64 is no switch", "\"style\" \"64\"\n\"spawnflags\" \"1\"\n", white, 1, -1},
        {"style 1 is no switch", "\"style\" \"1\"\n\"spawnflags\" \"1\"\n", white, 1, -1},
        {"_dirt 1", "\"_dirt\" \"1\"\n", white, 1, 1},
        {"_dirt -1", "\"_dirt\" \"-1\"\n", white, 1, 0},
        {"_dirt 0", "\"_dirt\" \"0\"\n", white, 1, -1},
    };
    for (const Row& row : rows) {
        const LightSource l = onlyLight(row.lines);
        expectNear(l.colour, row.colour, 1e-4f, row.what);
        EXPECT_EQ(l.styleScale, row.styleScale) << row.what;
        EXPECT_EQ(l.dirt, row.dirt) << row.what;
    }
}

TEST(CompilerLights, SpotLightsAimedAtTargetsOrByAngles) {
    // The light at (0, 0, 100); targets anywhere in the lump, before or after it.
    const std::string targets =
        "{\n\"classname\" \"info_null\"\n\"targetname\" \"below\"\n\"origin\" \"0 0 0\"\n}\n"
        "{\n\"classname\" \"info_null\"\n\"targetname\" \"below\"\n\"origin\" \"100 0 100\"\n}\n"
        "{\n\"classname\" \"info_null\"\n\"targetname\" \"here\"\n\"origin\" \"0 0 100\"\n}\n"
        "{\n\"classname\" \"info_null\"\n\"targetname\" \"nowhere\"\n}\n";
    // Builds the lump around one light at a fixed origin. `targets` is captured by reference,
    // which is fine as the lambda does not outlive the test body.
    auto spot = [&](const std::string& lines, bool targetsFirst) {
        const std::string light = "{\n\"classname\" \"light\"\n\"origin\" \"0 0 100\"\n" + lines + "}\n";
        // The same entities in either order must give the same aim, so a target cannot be looked
        // up while the lump is still being walked past the light.
        const LevelLights lights = read(targetsFirst ? targets + light : light + targets);
        EXPECT_EQ(lights.lights.size(), 1u) << lines;
        return lights.lights.empty() ? LightSource() : lights.lights[0];
    };
    struct Row {
        const char* what;
        const char* lines;
        bool spot;
        Vec3 axis;
        float outerDegrees, innerDegrees;  // full angles; inner 0: a hard edge
    };
    // Two entities are named `below`: the first lies straight under the light and the second along
    // +x, so an axis of (0, 0, -1) proves that the first one wins. `here` shares the light's
    // origin and leaves no direction to aim in. The mangles give yaw and then pitch: `90 0 0`
    // looks along +y and `0 -90 0` straight down. `angle` is the full cone but `_cone` is half of
    // it, so 30 becomes 60. A soft angle of 80 does not fit inside a cone of 60 and is dropped.
    const Row rows[] = {
        {"at a target below", "\"target\" \"below\"\n", true, Vec3(0, 0, -1), 40, 0},
        {"the first target of a name", "\"target\" \"below\"\n\"angle\" \"60\"\n", true, Vec3(0, 0, -1), 60, 0},
        {"a target at its own origin", "\"target\" \"here\"\n", false, Vec3(), 40, 0},
        {"a target without an origin", "\"target\" \"nowhere\"\n", false, Vec3(), 40, 0},
        {"a missing target", "\"target\" \"none\"\n", false, Vec3(), 40, 0},
        {"a missing target, then the angles", "\"target\" \"none\"\n\"mangle\" \"90 0 0\"\n", true, Vec3(0, 1, 0), 40,
         0},
        {"by its angles", "\"mangle\" \"0 -90 0\"\n", true, Vec3(0, 0, -1), 40, 0},
        {"_cone is the half angle", "\"mangle\" \"0 -90 0\"\n\"_cone\" \"30\"\n", true, Vec3(0, 0, -1), 60, 0},
        {"a soft edge", "\"mangle\" \"0 -90 0\"\n\"angle\" \"60\"\n\"_softangle\" \"20\"\n", true, Vec3(0, 0, -1), 60,
         20},
        {"a soft angle wider than the cone", "\"mangle\" \"0 -90 0\"\n\"angle\" \"60\"\n\"_softangle\" \"80\"\n", true,
         Vec3(0, 0, -1), 60, 0},
    };
    for (const Row& row : rows)
        for (bool targetsFirst : {true, false}) {
            const LightSource l = spot(row.lines, targetsFirst);
            EXPECT_EQ(l.spot, row.spot) << row.what;
            // The rows that are no spot carry an empty Vec3 as a filler, so the axis is compared
            // only where there is an aim.
            if (row.spot) expectNear(l.axis, row.axis, 1e-5f, row.what);
            // The cone is checked for lights without an aim too: they keep the default of 40
            // degrees.
            EXPECT_NEAR(l.outerCos, std::cos(row.outerDegrees * 0.5f * kDegree), 1e-5f) << row.what;
            if (row.innerDegrees > 0.0f)
                EXPECT_NEAR(l.innerCos, std::cos(row.innerDegrees * 0.5f * kDegree), 1e-5f) << row.what;
            else
                EXPECT_GT(l.innerCos, 1.0f) << row.what;
        }
}

TEST(CompilerLights, ClassnamesThatAreLights) {
    // The origins run from 1 to 4 along x and serve as labels that tell which entities came
    // through. A classname has to begin with `light`: `info_light` only contains it, `func_door`
    // merely has a `light` key, and the last entity has no classname at all.
    const LevelLights lights = read(
        "{\n\"classname\" \"worldspawn\"\n\"light\" \"40\"\n}\n"
        "{\n\"classname\" \"light_fluoro\"\n\"origin\" \"1 0 0\"\n}\n"
        "{\n\"classname\" \"light_torch_small_walltorch\"\n\"origin\" \"2 0 0\"\n}\n"
        "{\n\"classname\" \"info_light\"\n\"origin\" \"3 0 0\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"light\" \"200\"\n}\n"
        "{\n\"origin\" \"4 0 0\"\n}\n");
    ASSERT_EQ(lights.lights.size(), 2u);
    // The lights keep the order of the lump, which is what lets these two checks go by index.
    EXPECT_EQ(lights.lights[0].origin.x, 1.0f);
    EXPECT_EQ(lights.lights[1].origin.x, 2.0f);
    // The worldspawn's light is its minimum light, never a light of its own.
    expectNear(lights.minlight, Vec3(40, 40, 40), 1e-4f, "worldspawn light");
}

TEST(CompilerLights, SurfaceTemplatesNameTexturesInAnyCase) {
    // `glow2` is there to catch a comparison that stops at the end of the shorter name, and the
    // two spellings of glow must end up with one shared id.
    const std::vector<std::string> textures = {"wall", "glow", "GLOW", "", "glow2"};
    // The light always has a target with an origin of its own, which would make an ordinary light
    // a spot; that gives the check on `spot` below something to disprove.
    auto surface = [&](const std::string& lines) {
        return read("{\n\"classname\" \"light\"\n\"target\" \"t\"\n" + lines + "}\n"
                    "{\n\"classname\" \"info_null\"\n\"targetname\" \"t\"\n\"origin\" \"0 0 -50\"\n}\n",
                    textures)
            .lights;
    };
    const std::vector<LightSource> glow = surface("\"_surface\" \"Glow\"\n");
    ASSERT_EQ(glow.size(), 1u);
    // The textures of its name in either case, and no other.
    const std::vector<int32_t> ids = read("", textures).textureNameIds;
    // The ids come from a read of their own and are compared with a name from another read, so
    // they must not depend on the entities. There is one id per directory entry, whether or not a
    // light uses it.
    ASSERT_EQ(ids.size(), textures.size());
    EXPECT_GE(glow[0].surfaceName, 0);
    EXPECT_EQ(ids[1], glow[0].surfaceName);
    EXPECT_EQ(ids[2], glow[0].surfaceName);
    EXPECT_NE(ids[0], glow[0].surfaceName);
    EXPECT_EQ(ids[3], -1) << "a missing texture has no name";
    EXPECT_NE(ids[4], glow[0].surfaceName);
    // Without `_surface_offset` the distance is 2 units, not 0.
    EXPECT_EQ(glow[0].surfaceOffset, 2.0f);
    EXPECT_FALSE(glow[0].surfaceSpot);
    EXPECT_FALSE(glow[0].spot) << "a template's copies aim by their faces, not its target";
    const std::vector<LightSource> offset = surface("\"_surface\" \"glow\"\n\"_surface_offset\" \"8\"\n"
                                                    "\"_surface_spotlight\" \"1\"\n");
    ASSERT_EQ(offset.size(), 1u);
    EXPECT_EQ(offset[0].surfaceOffset, 8.0f);
    EXPECT_TRUE(offset[0].surfaceSpot);
    // A template of no texture of the level, or of none at all, lights nothing.
    EXPECT_TRUE(surface("\"_surface\" \"lava\"\n").empty());
    EXPECT_TRUE(surface("\"_surface\" \"\"\n").empty());
}

TEST(CompilerLights, SunsOfTheWorldAndOfLights) {
    // Three suns in one lump: the world's own, a `_sun` light aimed at an entity further down, and
    // a `_sun` light with no aim that can be switched and starts off.
    const LevelLights lights = read(
        "{\n\"classname\" \"worldspawn\"\n\"_sunlight\" \"100\"\n\"_sunlight_mangle\" \"0 -60 0\"\n"
        "\"_sunlight_color\" \"255 0 0\"\n\"_sunlight_penumbra\" \"3\"\n\"_anglescale\" \"0.25\"\n"
        "\"_sunlight_dirt\" \"1\"\n}\n"
        "{\n\"classname\" \"light\"\n\"origin\" \"0 0 300\"\n\"_sun\" \"1\"\n\"light\" \"80\"\n\"target\" \"t\"\n}\n"
        "{\n\"classname\" \"info_null\"\n\"targetname\" \"t\"\n\"origin\" \"0 300 0\"\n}\n"
        "{\n\"classname\" \"light\"\n\"_sun\" \"1\"\n\"light\" \"50\"\n\"targetname\" \"off\"\n"
        "\"spawnflags\" \"1\"\n}\n");
    EXPECT_TRUE(lights.lights.empty()) << "suns are no lights at a point";
    ASSERT_EQ(lights.suns.size(), 3u);
    // The world's first: from the direction its rays come from.
    const SunSource& world = lights.suns[0];
    // A mangle gives the way the rays travel: yaw 0 and pitch -60 is (0.5, 0, -0.866). The field
    // points back at the sun, so every sign flips to (-0.5, 0, 0.866).
    expectNear(world.towardSun, Vec3(-std::cos(60.0f * kDegree), 0, std::sin(60.0f * kDegree)), 1e-5f, "mangle");
    expectNear(world.colour, Vec3(100, 0, 0), 1e-4f, "brightness times colour / 255");
    EXPECT_EQ(world.penumbra, 3.0f);
    EXPECT_TRUE(world.dirt);
    EXPECT_EQ(world.angleScale, 0.25f);
    EXPECT_FALSE(world.dome);
    // Then the `_sun` lights, shining from the light towards their target.
    const SunSource& aimed = lights.suns[1];
    // The rays run from (0, 0, 300) to (0, 300, 0), along (0, 300, -300); the way back to the sun
    // is the negative of that.
    expectNear(aimed.towardSun, normalized(Vec3(0, -300, 300)), 1e-5f, "_sun aimed at its target");
    expectNear(aimed.colour, Vec3(80, 80, 80), 1e-4f, "_sun brightness");
    // The world sets a penumbra of 3 and dirt for its own sun, and neither passes to a `_sun`
    // light; the world's angle scale, checked below, does.
    EXPECT_EQ(aimed.penumbra, 0.0f);
    EXPECT_FALSE(aimed.dirt);
    EXPECT_EQ(aimed.angleScale, 0.25f) << "the world's";
    // A sun that starts off is kept in the list with a black colour, not dropped, so code that
    // walks the suns must expect some that add nothing.
    const SunSource& off = lights.suns[2];
    expectNear(off.towardSun, Vec3(0, 0, 1), 1e-6f, "straight down without an aim");
    expectNear(off.colour, Vec3(0, 0, 0), 0.0f, "a style that starts off");

    // Without _sunlight_mangle, the sun shines straight down; _sun_mangle stands in for it.
    const LevelLights down = read("{\n\"classname\" \"worldspawn\"\n\"_sunlight\" \"10\"\n}\n");
    ASSERT_EQ(down.suns.size(), 1u);
    expectNear(down.suns[0].towardSun, Vec3(0, 0, 1), 1e-6f, "default mangle");
    const LevelLights old =
        read("{\n\"classname\" \"worldspawn\"\n\"_sunlight\" \"10\"\n\"_sun_mangle\" \"0 -60 0\"\n}\n");
    ASSERT_EQ(old.suns.size(), 1u);
    expectNear(old.suns[0].towardSun, Vec3(-std::cos(60.0f * kDegree), 0, std::sin(60.0f * kDegree)), 1e-5f,
               "_sun_mangle");
}

TEST(CompilerLights, DomesShareTheirBrightnessAmongTheirSuns) {
    // The upper dome is `_sunlight2` and the lower one `_sunlight3`; the same checks serve both,
    // with the sign of z turned round.
    for (const bool upper : {true, false}) {
        const std::string key = upper ? "_sunlight2" : "_sunlight3";
        const LevelLights lights = read("{\n\"classname\" \"worldspawn\"\n\"" + key + "\" \"65\"\n\"" + key +
                                        "_color\" \"255 0 255\"\n\"_dirt\" \"1\"\n}\n");
        ASSERT_EQ(lights.suns.size(), 65u) << key;
        // The sum starts from a default Vec3, which has to be zero.
        Vec3 total;
        for (const SunSource& sun : lights.suns) {
            EXPECT_TRUE(sun.dome) << key;
            EXPECT_TRUE(sun.dirt) << key << ": the world's";
            EXPECT_NEAR(length(sun.towardSun), 1.0f, 1e-5f) << key;
            EXPECT_EQ(sun.towardSun.z > 0.0f, upper) << key;
            total = total + sun.colour;
        }
        // Only the total is pinned down, not each sun's share: a brightness of 65 with the colour
        // 255 0 255 has to add up to (65, 0, 65) over the 65 suns.
        expectNear(total, Vec3(65, 0, 65), 1e-3f, key + ": the brightness shared");
        // The sun at the pole is the last one of its dome.
        expectNear(lights.suns.back().towardSun, Vec3(0, 0, upper ? 1.0f : -1.0f), 1e-6f, key + ": the pole");
    }
    // A dome's own switch for occlusion overrides the world's.
    const LevelLights off = read("{\n\"classname\" \"worldspawn\"\n\"_sunlight2\" \"65\"\n\"_dirt\" \"1\"\n"
                                 "\"_sunlight2_dirt\" \"-1\"\n}\n");
    // Stops here on an empty list, as the next line reads its first element.
    ASSERT_FALSE(off.suns.empty());
    EXPECT_FALSE(off.suns[0].dirt);
}

TEST(CompilerLights, AmbientReplacesTheMinimumLight) {
    // Held by a shared pointer because withAmbient() takes one; keeping this handle also lets the
    // test see that the level's own set is not written to.
    auto lights = std::make_shared<LevelLights>(
        read("{\n\"classname\" \"worldspawn\"\n\"_minlight\" \"100\"\n\"_range\" \"0.75\"\n}\n"));
    const auto ambient = withAmbient(lights, 0.2f);
    expectNear(ambient->minlight, Vec3(51, 51, 51), 1e-4f, "255 times the ambient");
    EXPECT_EQ(ambient->range, 0.75f) << "the rest kept";
    expectNear(lights->minlight, Vec3(100, 100, 100), 1e-4f, "the level's own left as it was");
    // A null set is allowed and yields a new one holding just the ambient: 0.5 times 255 is 127.5.
    expectNear(withAmbient(nullptr, 0.5f)->minlight, Vec3(127.5f, 127.5f, 127.5f), 1e-4f, "a level without lights");

    // And so the value of a point.
    light_room::Room room;
    room.world = light_room::plain({{"_minlight", "100"}});
    Scene scene = room.scene();
    // The new set goes in before prepareFullRender(), so the lighting is prepared from the
    // ambient's 51 and not from the room's 100.
    scene.levelLights = withAmbient(scene.levelLights, 0.2f);
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    expectNear(fullLightValue(*lighting, scene, Vec3(0, 0, 0), Vec3(0, 0, 1), {0, 0}), light_room::grey(51), 1e-3f,
               "--ambient 0.2");
}

}  // namespace

// `_dirt 1` darkens the minimum light and the suns too unless their keys say otherwise.
TEST(CompilerLights, DirtImpliesMinlightAndSunDirt) {
    struct Row {
        const char* keys;
        bool minlightDirt;
    };
    // The minimum light's own key wins in both directions: 0 switches it off under a dirty world,
    // and 1 switches it on in a world that has no `_dirt`.
    const Row rows[] = {
        {"\"_dirt\" \"1\"\n", true},
        {"\"_dirt\" \"1\"\n\"_minlight_dirt\" \"0\"\n", false},
        {"\"_minlight_dirt\" \"1\"\n", true},
        {"", false},
    };
    for (const Row& row : rows) {
        // The first piece is made a std::string because two plain character pointers cannot be
        // joined with a plus sign.
        const LevelLights lights =
            read(std::string("{\n\"classname\" \"worldspawn\"\n\"_sunlight\" \"100\"\n") + row.keys + "}\n");
        EXPECT_EQ(lights.minlightDirt, row.minlightDirt) << row.keys;
        ASSERT_EQ(lights.suns.size(), 1u);
        // The sun is compared with the world's flag and not with the row's: in the third row only
        // the minimum light has dirt, and the sun must not pick that up.
        EXPECT_EQ(lights.suns[0].dirt, lights.dirt) << row.keys;
    }
}

// A list of world keys replaces the level's keys of those names, spelt
// either way, as the compiler's command line does; the others stay the
// level's, and its lights are read as before.
TEST(CompilerLights, WorldKeysReplaceTheLevels) {
    const std::string text =
        "{\n\"classname\" \"worldspawn\"\n\"bounce\" \"1\"\n\"_range\" \"0.8\"\n\"_sunlight\" \"100\"\n}\n"
        "{\n\"classname\" \"light\"\n\"light\" \"200\"\n}\n";
    const std::vector<Entity> entities = parseEntities(text.data(), text.size());
    WorldKeys keys;
    // The list is not made of simple pairs: `_sunlight_mangle` takes three numbers. An empty
    // result means that it was read without an error.
    ASSERT_EQ(readWorldKeys("_bounce 3 dirt 1 _sunlight_mangle 0 -45 0", "--light-settings", keys), "");
    const LevelLights lights = readLevelLights(entities, {}, keys);
    EXPECT_EQ(lights.bounce, 3.0f);
    EXPECT_EQ(lights.range, 0.8f) << "the level's own";
    EXPECT_TRUE(lights.dirt);
    ASSERT_EQ(lights.suns.size(), 1u);
    EXPECT_TRUE(lights.suns[0].dirt) << "the sun follows the given _dirt";
    // The given pitch of -45 puts the sun at a height of 0.707; had the key been lost, the default
    // sun straight overhead would give 1.
    EXPECT_NEAR(lights.suns[0].towardSun.z, std::sin(45.0f * kDegree), 1e-5f);
    ASSERT_EQ(lights.lights.size(), 1u);
    EXPECT_EQ(lights.lights[0].light, 200.0f);

    // Read again from a set-up: the visibility, texture names and the
    // brush entities' rows stay.
    auto level = std::make_shared<LevelLights>(readLevelLights(entities, {"wall"}));
    // The row is added by hand, because this lump has no brush entity to produce one. Its values
    // are not the defaults, so a row that was rebuilt empty would show.
    level->models.push_back(ModelLight{light_room::grey(30), true});
    // The entities are passed in again because the settings are read afresh from them, with the
    // keys laid over the world's: the bounce goes from 1 to 3.
    const auto again = withWorldKeys(level, entities, keys);
    EXPECT_EQ(again->bounce, 3.0f);
    ASSERT_EQ(again->textureNames.size(), 1u);
    EXPECT_EQ(again->textureNames[0], "wall");
    ASSERT_EQ(again->models.size(), 1u);
    EXPECT_TRUE(again->models[0].noDirt);
}

// The light keys of a brush entity that apply to its own faces, spelt with
// or without the underscore; `_dirt` other than -1 follows the world's.
TEST(CompilerLights, BrushEntitiesOwnMinlightAndDirt) {
    struct Row {
        const char* keys;
        // What readModelLight() returns: whether the entity sets anything for its own faces.
        bool own;
        Vec3 minlight;
        bool noDirt;
    };
    // A colour only tints the entity's own brightness: 40 with `255 0 0` gives (40, 0, 0), and `0
    // 1 0` is read as fractions and gives (0, 40, 0). Without a brightness, or with a negative
    // one, nothing counts as set. `_dirt` -1 is enough by itself, even with a minimum light of
    // zero.
    const Row rows[] = {
        {"", false, Vec3(), false},
        {"\"_minlight\" \"50\"\n", true, light_room::grey(50), false},
        {"\"minlight\" \"75\"\n", true, light_room::grey(75), false},
        {"\"_minlight\" \"40\"\n\"_minlight_color\" \"255 0 0\"\n", true, Vec3(40, 0, 0), false},
        {"\"_minlight\" \"40\"\n\"_mincolor\" \"0 1 0\"\n", true, Vec3(0, 40, 0), false},
        {"\"_minlight_color\" \"255 0 0\"\n", false, Vec3(), false},
        {"\"_minlight\" \"-20\"\n", false, Vec3(), false},
        {"\"_dirt\" \"-1\"\n\"_minlight\" \"30\"\n", true, light_room::grey(30), true},
        {"\"_dirt\" \"-1\"\n", true, Vec3(), true},
        {"\"dirt\" \"0\"\n", false, Vec3(), false},
        {"\"_dirt\" \"1\"\n", false, Vec3(), false},
    };
    for (const Row& row : rows) {
        const std::string text = std::string("{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n") + row.keys + "}\n";
        const std::vector<Entity> entities = parseEntities(text.data(), text.size());
        ASSERT_EQ(entities.size(), 1u);
        // Made anew for each row, so nothing is left from the row before. The fields are checked
        // even when the call returns false, and must then still hold their defaults.
        ModelLight light;
        EXPECT_EQ(readModelLight(entities[0], light), row.own) << row.keys;
        expectNear(light.minlight, row.minlight, 1e-4f, row.keys);
        EXPECT_EQ(light.noDirt, row.noDirt) << row.keys;
    }
}

}  // namespace levelray
