/*
 * Checks how baked light travels from a level's bytes into a scene and on to the program's output.
 * Most tests build on litWall, whose single face needs exactly the 36 samples of kSamples, then
 * add or damage one part and look at the lightmaps and load notes that result. The style tests
 * feed entity text through parseEntities into a BakedLighting table, with switchOffStyles run
 * before showLightStylesAt where both are used. The last tests cover which faces are drawn and
 * which textures get a see-through mask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/game_clock.h"
#include "bspwriter/pakwriter.h"
#include "tests/support/level_fixtures.h"
#include "level/bsp.h"
#include "level/entities.h"
#include "level/light_lumps.h"
#include "tests/support/run_program.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;

namespace {

// A wall facing -x, 64 x 64 units around (64, 0, 0), s along +y from 4 and t
// along -z from 8: a 6 x 6 lightmap at 16 texels a luxel.
LevelWriter litWall(std::vector<uint8_t> lighting, const std::string& texture = "wall") {
    // With these axes s = y + 4 runs from -28 to 36 and t = -z + 8 from -24 to 40. Rounded
    // outwards to multiples of 16, both span samples -2 to 3, which makes 6 each way.
    LevelWriter w;
    bspwriter::FaceDesc face;
    face.corners = {Vec3(64, 32, -32), Vec3(64, 32, 32), Vec3(64, -32, 32), Vec3(64, -32, -32)};
    face.texture = w.addSolidTexture(texture, 16, 16, 150);
    face.hasAxes = true;
    face.axes = {Vec3(0, 1, 0), 4.0f, Vec3(0, 0, -1), 8.0f};
    face.lightOffset = 0;
    // One style before the first 255 means one slot, so the face needs 6 * 6 = 36 bytes of
    // lighting from offset 0.
    face.styles = {{0, 255, 255, 255}};
    w.addFace(face);
    w.addLighting(lighting);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
    return w;
}

// One byte for each of the 6 x 6 samples of litWall in its single style slot. A shorter list would
// leave the face without a lightmap.
const std::vector<uint8_t> kSamples(36, 64);

// Loads with default limits and hands the notes back through `notes`. A failed load is recorded as
// a test failure but does not stop the caller, which still gets the scene.
Scene loadBytes(const std::vector<uint8_t>& bytes, std::vector<LoadNote>& notes) {
    Scene scene;
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene, SceneLimits(), &notes).message, "");
    return scene;
}

// Byte position of BSPX directory entry `index` (the directory is the last "BSPX" of the file).
size_t bspxEntry(const std::vector<uint8_t>& bytes, size_t index) {
    const char tag[] = "BSPX";
    // The array also holds a terminating zero, so the search ends at tag + 4 to match just the
    // four letters.
    auto at = std::find_end(bytes.begin(), bytes.end(), tag, tag + 4);
    EXPECT_NE(at, bytes.end());
    // The 8 bytes skipped are the tag and the 32-bit lump count; entries of 32 bytes follow.
    // Callers reach the count at entry 0 minus 4 and the tag at entry 0 minus 8.
    return size_t(at - bytes.begin()) + 8 + 32 * index;
}

// Overwrites four bytes in little-endian order whatever the host's byte order. The caller must
// make sure that at + 3 is inside the vector.
void put32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

}  // namespace

// Calls faceLightmap directly, without a level file, so that each limit can be met exactly. The
// lump length in a row is the smallest that holds the expected samples, so the rows also show that
// a lightmap ending right at the lump's end is accepted.
TEST(LightmapRecord, ExtentsStylesAndBounds) {
    struct Case {
        const char* what;
        std::vector<Vec3> corners;
        float sOffset;
        std::array<uint8_t, 4> styles;
        int32_t lightOffset;
        int shift;
        size_t lumpLength;
        // Expected: slots 0 means no lightmap.
        int32_t slots, width, height;
        float texMinS, texMinT;
    };
    const std::vector<Vec3> square = {Vec3(0, -32, -32), Vec3(0, -32, 32), Vec3(0, 32, 32), Vec3(0, 32, -32)};
    // s = y + offset, t = -z + 8: t from -24 to 40 gives samples -2 .. 3 (6) from -32.
    const std::vector<Vec3> wide = {Vec3(0, 0, -32), Vec3(0, 0, 32), Vec3(0, 65520, 32), Vec3(0, 65520, -32)};
    // At 16 texels a luxel, 65520 = 4095 * 16 ends on sample 4095 and gives 4096 samples. One unit
    // more rounds up to sample 4096 and gives 4097, which is over the limit.
    const std::vector<Vec3> wider = {Vec3(0, 0, -32), Vec3(0, 0, 32), Vec3(0, 65521, 32), Vec3(0, 65521, -32)};
    const std::array<uint8_t, 4> one{{0, 255, 255, 255}};
    // In "negative only", s runs from -72 to -8: -4.5 rounds down to -5 and -0.5 up to 0, so there
    // are 6 samples from -80. Rounding towards zero would start at -64 instead. In "on sample
    // boundaries", s from 0 to 64 needs samples 0 to 4 and no extra one. In "one byte past the
    // lump", offset 1 plus 36 samples ends at 37 in a lump of 36.
    const std::vector<Case> cases = {
        {"straddling zero", square, 4.0f, one, 0, 4, 36, 1, 6, 6, -32.0f, -32.0f},
        {"negative only", square, -40.0f, one, 0, 4, 36, 1, 6, 6, -80.0f, -32.0f},
        {"on sample boundaries", square, 32.0f, one, 0, 4, 30, 1, 5, 6, 0.0f, -32.0f},
        {"four slots", square, 4.0f, {{0, 1, 2, 3}}, 0, 4, 144, 4, 6, 6, -32.0f, -32.0f},
        {"slots end at the first 255", square, 4.0f, {{7, 1, 255, 3}}, 0, 4, 72, 2, 6, 6, -32.0f, -32.0f},
        {"one byte past the lump", square, 4.0f, one, 1, 4, 36, 0, 0, 0, 0.0f, 0.0f},
        {"negative offset", square, 4.0f, one, -1, 4, 36, 0, 0, 0, 0.0f, 0.0f},
        {"first style 255", square, 4.0f, {{255, 0, 0, 0}}, 0, 4, 36, 0, 0, 0, 0.0f, 0.0f},
        {"luxel 1", square, 4.0f, one, 0, 0, 65 * 65, 1, 65, 65, -28.0f, -24.0f},
        {"4096 samples wide", wide, 0.0f, one, 0, 4, 4096 * 6, 1, 4096, 6, 0.0f, -32.0f},
        {"4097 samples wide", wider, 0.0f, one, 0, 4, 4097 * 6, 0, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BspFace face;
        // The four styles are copied as they stand, including those after a 255, so that
        // faceLightmap itself has to find where the slots end.
        std::copy(c.styles.begin(), c.styles.end(), face.lightStyles);
        face.lightmapOffset = c.lightOffset;
        Material m;
        m.sAxis = Vec3(0, 1, 0);
        m.sOffset = c.sOffset;
        m.tAxis = Vec3(0, 0, -1);
        m.tOffset = 8.0f;
        const FaceLightmap map = faceLightmap(face, c.corners, m, c.shift, c.lumpLength);
        EXPECT_EQ(map.slots, c.slots);
        // A face without slots has no lightmap, so the size and position fields are not compared
        // for it.
        if (c.slots == 0) continue;
        EXPECT_EQ(map.offset, c.lightOffset);
        EXPECT_EQ(map.width, c.width);
        EXPECT_EQ(map.height, c.height);
        EXPECT_EQ(map.texMinS, c.texMinS);
        EXPECT_EQ(map.texMinT, c.texMinT);
        // The shift is a power of two: 4 gives 16 texels a luxel and 0 gives 1.
        EXPECT_EQ(map.luxelSize, float(1 << c.shift));
        for (int k = 0; k < c.slots; ++k) EXPECT_EQ(map.styles[k], c.styles[size_t(k)]);
    }
}

// Each case damages one part of a sound level. The level must still load, with exactly one note
// that names the part and the reason, and the parts that were not damaged must stay in use.
TEST(LightmapLoading, DamagedLightPartsAreLeftOutWithANote) {
    const std::vector<uint8_t> sound = litWall(kSamples).build();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        LoadNote note;
        bool mono;  // the lighting lump is kept
    };
    std::vector<Case> cases;

    std::vector<uint8_t> lump = sound;
    // Header entry 8 starts at 4 + 8 * 8 = 68 with its offset. The 36 bytes of lighting then run
    // from size - 35 to size + 1, one byte past the file.
    put32(lump, 4 + 8 * 8, int32_t(lump.size()) - 35);  // lighting offset: one byte short
    cases.push_back({"lighting lump", lump,
                     {"light", "lighting lump at offset " + std::to_string(lump.size() - 35) +
                                   " with length 36 lies outside the file of " + std::to_string(lump.size()) +
                                   " bytes"},
                     false});

    LevelWriter directory = litWall(kSamples);
    // Colour light takes three bytes a sample, so the 36 samples need 108.
    directory.addBspxLump("RGBLIGHTING", std::vector<uint8_t>(108, 1));
    std::vector<uint8_t> counted = directory.build();
    // The directory really has one entry. Its 32 bytes and the 108 bytes of lump data make 140,
    // which is room for 140 / 32 = 4 whole entries, so 5 is the smallest count that cannot fit.
    put32(counted, bspxEntry(counted, 0) - 4, 5);
    cases.push_back({"BSPX count", counted,
                     {"BSPX lumps", "BSPX directory at offset " + std::to_string(bspxEntry(counted, 0) - 8) +
                                        " lists 5 lumps but the file has room for 4"},
                     true});

    std::vector<uint8_t> outside = directory.build();
    // The offset is at byte 24 of an entry, after the name. From size - 100 the 108 bytes end 8
    // past the file.
    put32(outside, bspxEntry(outside, 0) + 24, int32_t(outside.size()) - 100);
    cases.push_back({"RGBLIGHTING outside", outside,
                     {"colour light", "RGBLIGHTING lump at offset " + std::to_string(outside.size() - 100) +
                                          " with length 108 lies outside the file of " +
                                          std::to_string(outside.size()) + " bytes"},
                     true});

    LevelWriter noShifts = litWall(kSamples);
    noShifts.addBspxLump("LMSHIFT", {});
    cases.push_back({"LMSHIFT too short", noShifts.build(),
                     {"luxel sizes", "LMSHIFT lump of 0 bytes has less than one byte for each of the 1 faces"},
                     true});
    // 8 is the first shift above the accepted range, so the whole lump is dropped and the face
    // goes back to 16 texels a luxel.
    LevelWriter badShift = litWall(kSamples);
    badShift.addBspxLump("LMSHIFT", {8});
    cases.push_back(
        {"LMSHIFT 8", badShift.build(), {"luxel sizes", "face 0 has luxel shift 8 (accepted: 0 to 7)"}, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LoadNote> notes;
        const Scene scene = loadBytes(c.bytes, notes);
        // This must stop the test when it fails, because notes[0] is read next.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].what, c.note.what);
        EXPECT_EQ(notes[0].reason, c.note.reason);
        ASSERT_EQ(scene.polygons.size(), 1u);
        ASSERT_TRUE(scene.baked);
        EXPECT_EQ(scene.baked->mono.empty(), !c.mono);
        EXPECT_TRUE(scene.baked->colour.empty());
        // What is left is read as if the damaged part were absent.
        const FaceLightmap& map = scene.polygons[0].lightmap;
        // With the lighting lump gone the face has no samples to point at, so it has no lightmap.
        // In the other cases the mono samples remain and the lightmap is kept.
        EXPECT_EQ(map.present(), c.mono);
        if (c.mono) {
            EXPECT_EQ(map.luxelSize, 16.0f);
        }
    }
}

// The colour file is looked for beside the level under the same name with the ending .lit, and for
// a level inside an archive that means another member of the same archive.
TEST(LightmapLoading, ColourFileInsideAnArchive) {
    const std::vector<uint8_t> colour(108, 9);
    const std::string archive = testing::TempDir() + "light_lumps_test.pak";
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        bspwriter::PakWriter pak;
        pak.add("maps/wall.bsp", litWall(kSamples).build());
        pak.add("maps/wall.lit", bspwriter::litFile(colour, version));
        ASSERT_TRUE(pak.writeFile(archive));
        Scene scene;
        LoadOptions options;
        // The option is set here so that the load looks for the .lit member.
        options.colourFile = true;
        const LoadResult result = loadLevelFile(archive + "/maps/wall.bsp", scene, options);
        const Status& loaded = result.status;
        const std::vector<std::string>& notes = result.notes;
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        ASSERT_TRUE(scene.baked);
        // Version 1 is taken over byte for byte. Version 2 costs only the colour: the load still
        // succeeds, and the single note gives the member's path and the version it found.
        if (version == 1) {
            EXPECT_TRUE(notes.empty());
            EXPECT_EQ(scene.baked->colour, colour);
        } else {
            EXPECT_EQ(notes, std::vector<std::string>{"Ignoring colour light of " + archive +
                                                             "/maps/wall.lit: version 2 (accepted: 1)"});
            EXPECT_TRUE(scene.baked->colour.empty());
        }
    }
    std::remove(archive.c_str());
}

// A style starts off when an entity whose class begins with "light" has a style from 32 to 63 and
// bit 1 set in its spawnflags. Flags 5 = 4 + 1 count and flags 2 do not. Styles 31 and 64 lie just
// outside the range, the door is no light, and the last light has no flags.
TEST(LightmapLoading, SwitchableStylesThatStartOff) {
    const std::string text =
        "{\n\"classname\" \"light\"\n\"style\" \"32\"\n\"spawnflags\" \"1\"\n}\n"
                      "{\n\"classname\" \"light_torch_small_walltorch\"\n\"style\" \"63\"\n\"spawnflags\" \"5\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"style\" \"40\"\n\"spawnflags\" \"2\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"style\" \"31\"\n\"spawnflags\" \"1\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"style\" \"64\"\n\"spawnflags\" \"1\"\n}\n"
                      "{\n\"classname\" \"func_door\"\n\"style\" \"41\"\n\"spawnflags\" \"1\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"style\" \"42\"\n}\n";
    const std::vector<Entity> entities = parseEntities(text.data(), text.size());
    BakedLighting lighting;
    switchOffStyles(entities, lighting);
    for (int s = 0; s < 256; ++s) {
        SCOPED_TRACE(s);
        // 1.03125 is 264 / 256, or 12 steps of 22, which is the letter "m". Checking all 256
        // entries also shows that no neighbouring style was touched.
        EXPECT_EQ(lighting.styleScale[s], (s == 32 || s == 63) ? 0.0f : 1.03125f);
    }
}

// The letter of (int)(10 T) mod length, 22 steps of 1/256 a letter.

TEST(LightStyles, TheLevelsStylesAtATime) {
    const std::string text =
        "{\n\"classname\" \"light\"\n\"style\" \"32\"\n\"targetname\" \"a\"\n\"spawnflags\" \"1\"\n}\n"
        "{\n\"classname\" \"light\"\n\"style\" \"40\"\n\"targetname\" \"b\"\n}\n";
    const std::vector<Entity> entities = parseEntities(text.data(), text.size());
    BakedLighting lighting;
    switchOffStyles(entities, lighting);
    // Runs after switchOffStyles, as showLightStylesAt must leave a style that starts off at 0:
    // style 32 below stays dark although its light is named. At 1.0 seconds the letter index is
    // 10, taken modulo the length of the style's string.
    showLightStylesAt(entities, 1.0, lighting);
    EXPECT_EQ(lighting.styleScale[0], 1.03125f);
    // 418 = 19 * 22, so the letter at index 10 of this style is "t", counting "a" as 0.
    EXPECT_EQ(lighting.styleScale[5], 418.0f / 256.0f);
    EXPECT_EQ(lighting.styleScale[8], 0.0f);
    EXPECT_EQ(lighting.styleScale[12], 1.0f);  // no string
    EXPECT_EQ(lighting.styleScale[32], 0.0f);  // switched off at the start
    EXPECT_EQ(lighting.styleScale[40], 1.03125f);
    EXPECT_EQ(lighting.styleScale[63], 0.0f);  // worldspawn's "a"

    // A named light of style 63 takes it over.
    const std::string named = "{\n\"classname\" \"light\"\n\"style\" \"63\"\n\"targetname\" \"c\"\n}\n";
    BakedLighting taken;
    // No style was switched off in this table, and the light has no spawnflags, so 63 shows the
    // steady "m" in place of the "a" seen above.
    showLightStylesAt(parseEntities(named.data(), named.size()), 1.0, taken);
    EXPECT_EQ(taken.styleScale[63], 1.03125f);
}

TEST(LevelLoading, FacesTexturedTriggerAreNotDrawn) {
    // The name must match as a whole but in either case. The longer and shorter names, and those
    // with a leading mark, are near misses that must still be drawn.
    for (const std::string name : {"trigger", "TRIGGER", "Trigger", "triggers", "trigge", "*trigger", "{trigger"}) {
        SCOPED_TRACE(name);
        LevelWriter w = litWall(kSamples);
        const int32_t texture = w.addSolidTexture(name, 16, 16, 3);
        // The box goes into a model of its own, which the func_wall entity places by the name "*"
        // and the model's number.
        const int32_t model = w.beginModel();
        w.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), texture, Facing::outward);
        w.addEntity({{"classname", "func_wall"}, {"model", "*" + std::to_string(model)}});
        std::vector<LoadNote> notes;
        const Scene scene = loadBytes(w.build(), notes);
        const bool invisible = name.size() == 7 && name[0] != '*' && name[0] != '{';
        // The wall from litWall is one polygon and the box adds six when it is drawn, hence 1 or
        // 7.
        EXPECT_EQ(scene.polygons.size(), invisible ? 1u : 7u);
    }
}

// The notes are printed only where they matter: for renders in baked lighting.
TEST(LightmapProgram, NotesPrintedForBakedRenders) {
    const std::string level = testing::TempDir() + "lightmap_program.bsp";
    const std::string lit = testing::TempDir() + "lightmap_program.lit";
    const std::string picture = testing::TempDir() + "lightmap_program.tga";
    ASSERT_TRUE(litWall(kSamples).writeFile(level));
    // The .lit file shares the level's base name, which is how the program finds it. Its version 3
    // is refused, and that produces the note.
    writeBytes(lit, bspwriter::litFile(std::vector<uint8_t>(108, 9), 3));
    const std::string note = "Ignoring colour light of " + lit + ": version 3 (accepted: 1)\n";
    const std::string common = "-i '" + level + "' -w 8 -h 6 -j 1 ";

    Outcome baked = runLevelray(common + "-o '" + picture + "' --lighting baked");
    EXPECT_EQ(baked.code, 0);
    // 22 is the length of "Starting tracing scene". Comparing from the first character shows that
    // the note comes before the progress text.
    EXPECT_EQ(baked.output.substr(0, note.size() + 22), note + "Starting tracing scene") << baked.output;

    Outcome traced = runLevelray(common + "-o '" + picture + "'");
    EXPECT_EQ(traced.code, 0);
    EXPECT_EQ(traced.output.find("Ignoring"), std::string::npos) << traced.output;

    // Listing cameras renders nothing, so even with baked lighting the output must be the bare
    // count, which other programs can read.
    Outcome list = runLevelray(common + "-l --lighting baked");
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.output, "1\n");
    for (const std::string& path : {level, lit, picture}) std::remove(path.c_str());
}

}  // namespace levelray

namespace levelray {

// Fence textures (names beginning with "{") are see-through at palette index
// 255; the mask goes with every polygon of the texture.
TEST(LevelLoading, FenceTexturesGetASeeThroughMask) {
    LevelWriter w;
    // The 2 x 2 texels hold index 255 on one diagonal, so the expected mask is 1, 0, 0, 1 in the
    // same row order.
    TextureImage grate{"{grate", 2, 2, {255, 3, 3, 255}};
    const int32_t fence = w.addTexture(grate);
    grate.name = "grate";
    // The same pixels under a name without the brace must stay opaque.
    const int32_t plain = w.addTexture(grate);
    // A brace in the name is not enough for a mask: this texture has no texel of index 255, so its
    // polygons must have none.
    const int32_t solid = w.addSolidTexture("{solid", 4, 4, 3);
    // Four boxes of six faces make 24 polygons in the order they were added. The fence texture is
    // on the first and the last box, polygons 0 to 5 and 18 to 23, which is where `fenced` is
    // true.
    for (int32_t texture : {fence, plain, solid, fence}) w.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), texture, Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    std::vector<LoadNote> notes;
    const Scene scene = loadBytes(w.build(), notes);
    ASSERT_EQ(scene.polygons.size(), 24u);
    const SeeThroughMask* mask = scene.polygons[0].seeThrough.get();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->width, 2);
    EXPECT_EQ(mask->height, 2);
    EXPECT_EQ(mask->clear, (std::vector<uint8_t>{1, 0, 0, 1}));
    for (size_t i = 0; i < scene.polygons.size(); ++i) {
        SCOPED_TRACE(i);
        const bool fenced = i < 6 || i >= 18;
        EXPECT_EQ(scene.polygons[i].seeThrough != nullptr, fenced);
        if (fenced) {
            EXPECT_EQ(scene.polygons[i].seeThrough.get(), mask);  // one mask per texture
        }
    }
}

}  // namespace levelray
