#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "bspwriter/modelwriter.h"
#include "bspwriter/pakwriter.h"
#include "tests/support/decode.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace {

using bspwriter::Facing;
using bspwriter::LevelWriter;

// A lit room with armour lying in the middle, seen from above.
std::vector<uint8_t> armourRoom() {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    w.addBox(Vec3(-128, -128, 0), Vec3(128, 128, 128), wall, Facing::inward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 100"}, {"mangle", "90 0 0"}});
    w.addEntity({{"classname", "item_armor1"}, {"origin", "0 0 30"}});
    return w.build();
}

// A square model of one colour.
std::vector<uint8_t> square(uint8_t texel) { return modelwriter::aliasModel(modelwriter::squareModel(16, 4, texel)); }

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(modelwriter::writeFile(path, bytes));
}

void writePak(const std::string& path, const std::string& member, const std::vector<uint8_t>& bytes) {
    bspwriter::PakWriter pak;
    pak.add(member, bytes);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(pak.writeFile(path));
}

struct Picture {
    Outcome outcome;
    std::vector<uint8_t> bytes;
};

Picture render(const std::string& level, const std::string& picture, const std::string& more = "") {
    Picture p;
    p.outcome = runLevelray("-i '" + level + "' -o '" + picture + "' -w 32 -h 24 -j 2 --lighting baked " + more);
    p.bytes = readFile(picture);
    return p;
}

std::string linesOf(const Outcome& o) {
    std::string lines;
    size_t start = 0;
    while (start < o.output.size()) {
        const size_t end = o.output.find('\n', start);
        const std::string line = o.output.substr(start, end - start);
        if (line.compare(0, 8, "Starting") != 0 && line.compare(0, 5, "Trace") != 0 && line[0] != '.') lines += line + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(ModelsProgram, LinesForMissingDamagedAndNoGameFolder) {
    TempFolder q("models_lines");
    const std::string level = q / "mymod/maps/room.bsp";
    write(level, armourRoom());
    std::filesystem::create_directories(q / "id1");
    const std::string shown = (q.path / "mymod").string(), base = (q.path / "id1").string();

    Picture p = render(level, q / "a.tga");
    EXPECT_EQ(p.outcome.code, 0);
    EXPECT_EQ(linesOf(p.outcome), "Models left out: 1 entity names files not found in " + shown + " or " + base +
                                      " (progs/armor.mdl; --game DIR names the game folder)\n");
    const std::vector<uint8_t> without = p.bytes;
    EXPECT_FALSE(without.empty());

    // --no-models: the same picture, no line; traced lighting draws no models.
    p = render(level, q / "b.tga", "--no-models");
    EXPECT_EQ(linesOf(p.outcome), "");
    EXPECT_EQ(p.bytes, without);

    write(q / "id1/progs/armor.mdl", {'I', 'D', 'P', 'O', 6, 0, 0, 0});
    p = render(level, q / "c.tga");
    EXPECT_EQ(p.outcome.code, 0);
    EXPECT_EQ(linesOf(p.outcome), "Model left out: " + (q.path / "id1" / "progs/armor.mdl").string() +
                                      ": file of 8 bytes is shorter than a model header\n");
    EXPECT_EQ(p.bytes, without);

    // A level in no game folder; --game names one.
    const std::string loose = q / "levels/room.bsp";
    write(loose, armourRoom());
    p = render(loose, q / "d.tga");
    EXPECT_EQ(linesOf(p.outcome), "No game folder beside " + loose +
                                      ": point entities are left out (--game DIR names one)\n");
    EXPECT_EQ(p.bytes, without);
    write(q / "id1/progs/armor.mdl", square(100));
    p = render(loose, q / "e.tga", "--game '" + base + "'");
    EXPECT_EQ(linesOf(p.outcome), "");
    EXPECT_NE(p.bytes, without);
    // --quiet keeps the lines back.
    EXPECT_EQ(linesOf(render(loose, q / "f.tga", "-q").outcome), "");

    // A damaged archive of the search path is passed over, with a line.
    write(q / "mymod/pak0.pak", {'J', 'U', 'N', 'K'});
    p = render(level, q / "g.tga");
    EXPECT_EQ(p.outcome.code, 0);
    EXPECT_EQ(linesOf(p.outcome), "Game archive left out: archive " + q / "mymod/pak0.pak" +
                                      " is damaged: not a PAK archive\n");
    EXPECT_EQ(p.bytes, render(loose, q / "h.tga", "--game '" + base + "'").bytes);
}

// A level's model names stay inside the game folder: one that climbs out
// is left out with a line whether or not the file exists, and a folder
// where a model should be is named once.
TEST(ModelsProgram, ModelNamesThatLeaveTheGameFolderAreLeftOut) {
    TempFolder q("models_outside");
    auto room = [](const std::string& mdl) {
        LevelWriter w;
        const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
        w.addBox(Vec3(-128, -128, 0), Vec3(128, 128, 128), wall, Facing::inward);
        w.addEntity({{"classname", "worldspawn"}});
        w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 100"}, {"mangle", "90 0 0"}});
        w.addEntity({{"classname", "misc_model"}, {"mdl", mdl}, {"origin", "0 0 30"}});
        return w.build();
    };
    write(q / "outside/evil.mdl", square(100));
    write(q / "id1/progs/inside.mdl", square(100));
    std::filesystem::create_directories(q / "id1/progs/folder.mdl");
    write(q / "id1/maps/none.bsp", room("progs/none.mdl"));
    const std::vector<uint8_t> without = render(q / "id1/maps/none.bsp", q / "none.tga", "--no-models").bytes;
    ASSERT_FALSE(without.empty());
    struct Row {
        std::string mdl;
        std::string line;
    };
    const Row rows[] = {
        {"../../outside/evil.mdl", "Model left out: ../../outside/evil.mdl: refused: a \"..\" part in its name\n"},
        {"../../outside/missing.mdl", "Model left out: ../../outside/missing.mdl: refused: a \"..\" part in its name\n"},
        {q / "outside/evil.mdl", "Model left out: " + q / "outside/evil.mdl" + ": refused: an absolute path\n"},
        {"progs/folder.mdl", "Model left out: " + q / "id1/progs/folder.mdl" + ": Is a directory\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mdl);
        write(q / "id1/maps/room.bsp", room(row.mdl));
        const Picture p = render(q / "id1/maps/room.bsp", q / "a.tga");
        EXPECT_EQ(p.outcome.code, 0);
        EXPECT_EQ(linesOf(p.outcome), row.line);
        EXPECT_EQ(p.bytes, without);
    }
    // The same model inside the game folder is drawn.
    write(q / "id1/maps/room.bsp", room("progs/inside.mdl"));
    const Picture inside = render(q / "id1/maps/room.bsp", q / "b.tga");
    EXPECT_EQ(linesOf(inside.outcome), "");
    EXPECT_NE(inside.bytes, without);
}

TEST(ModelsProgram, TheGamesSearchOrder) {
    TempFolder q("models_order");
    const std::string level = q / "mymod/maps/room.bsp";
    write(level, armourRoom());
    // The picture each colour gives, from the base game alone.
    auto reference = [&](uint8_t texel) {
        TempFolder r("models_order_reference");
        write(r / "id1/maps/room.bsp", armourRoom());
        write(r / "id1/progs/armor.mdl", square(texel));
        return render(r / "id1/maps/room.bsp", r / "ref.tga").bytes;
    };
    write(q / "id1/progs/armor.mdl", square(100));
    EXPECT_EQ(render(level, q / "a.tga").bytes, reference(100));
    // The mod's loose file over the base game's, its archives over its loose
    // files, the highest number first.
    write(q / "mymod/progs/armor.mdl", square(120));
    EXPECT_EQ(render(level, q / "b.tga").bytes, reference(120));
    writePak(q / "mymod/pak0.pak", "progs/armor.mdl", square(140));
    EXPECT_EQ(render(level, q / "c.tga").bytes, reference(140));
    writePak(q / "mymod/pak1.pak", "progs/armor.mdl", square(160));
    const Picture p = render(level, q / "d.tga");
    EXPECT_EQ(p.bytes, reference(160));
    EXPECT_EQ(linesOf(p.outcome), "");
    // A level inside an archive of the mod folder has the same game folder.
    writePak(q / "mymod/pak2.pak", "maps/room.bsp", armourRoom());
    EXPECT_EQ(render(q / "mymod/pak2.pak/maps/room.bsp", q / "e.tga").bytes, reference(160));
    // Traced lighting stays the level's brushwork alone.
    const Picture traced = render(level, q / "f.tga", "--lighting traced");
    EXPECT_EQ(traced.bytes, render(level, q / "g.tga", "--lighting traced --no-models").bytes);
}

TEST(ModelsProgram, TheSamePictureOnOneAndManyThreads) {
    TempFolder q("models_threads");
    write(q / "id1/maps/room.bsp", armourRoom());
    write(q / "id1/progs/armor.mdl", square(100));
    const Picture one = render(q / "id1/maps/room.bsp", q / "a.tga", "-j 1 -d 2");
    const Picture many = render(q / "id1/maps/room.bsp", q / "b.tga", "-j 7 -d 2");
    EXPECT_FALSE(one.bytes.empty());
    EXPECT_EQ(one.bytes, many.bytes);
}

// In full lighting a model is geometry like the rest: a scrag hovering
// under a light shades the floor beside it. The camera looks down on it
// with +x at the top of the picture; the light stands off to +x, so the
// shadow falls to -x, in the picture's bottom rows.
TEST(ModelsProgram, ModelsCastShadowsInFullLighting) {
    TempFolder q("models_full");
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    w.addBox(Vec3(-256, -256, 0), Vec3(256, 256, 256), wall, Facing::inward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 100"}, {"mangle", "90 0 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "60 0 120"}, {"light", "400"}});
    w.addEntity({{"classname", "monster_wizard"}, {"origin", "0 0 60"}});
    write(q / "id1/maps/room.bsp", w.build());
    // A slab: the square and, two units under it, the square facing down.
    modelwriter::AliasModelDesc slab = modelwriter::squareModel(16, 4, 100);
    for (modelwriter::Triangle t : std::vector<modelwriter::Triangle>(slab.triangles)) {
        std::swap(t.vertex[1], t.vertex[2]);
        for (int32_t& v : t.vertex) v += 4;
        slab.triangles.push_back(t);
    }
    slab.texCoords.insert(slab.texCoords.end(), slab.texCoords.begin(), slab.texCoords.end());
    std::vector<modelwriter::Vertex>& pose = slab.frames[0].poses[0];
    for (size_t v = 0; v < 4; ++v) pose.push_back({pose[v].x, pose[v].y, uint8_t(pose[v].z - 2), 0});
    write(q / "id1/progs/wizard.mdl", modelwriter::aliasModel(slab));
    const std::string level = q / "id1/maps/room.bsp";
    const Image with = decodeTga(render(level, q / "a.tga", "--lighting full --shadows 0 --occlusion 0").bytes);
    const Image without =
        decodeTga(render(level, q / "b.tga", "--lighting full --shadows 0 --occlusion 0 --no-models").bytes);
    ASSERT_EQ(with.width, 32);
    ASSERT_EQ(without.width, 32);
    auto brightness = [](const Image& image, int32_t y) {
        int64_t sum = 0;
        for (int32_t x = 12; x < 20; ++x)
            for (int c = 0; c < 3; ++c) sum += image.pixels[size_t(y * image.width + x) * 4 + size_t(c)];
        return sum;
    };
    EXPECT_LT(brightness(with, 22), brightness(without, 22) / 2);
    EXPECT_EQ(brightness(with, 1), brightness(without, 1));  // the far side: lit alike
}

}  // namespace


// A --game folder that cannot be one is refused before any work; in traced
// lighting a note says where models are drawn.
TEST(ModelsProgram, GameFolderMistakes) {
    TempFolder q("models_game_mistakes");
    const std::string level = q / "levels/room.bsp";
    write(level, armourRoom());
    std::filesystem::create_directories(q / "quake");
    write(q / "quake/readme.txt", {'h', 'i'});
    struct Row {
        std::string game;
        std::string printed;
    } rows[] = {
        {q / "nope", "Could not open game folder: " + q / "nope" + ": No such file or directory\n"},
        {q / "quake/readme.txt", "Could not open game folder: " + q / "quake/readme.txt" + ": Not a directory\n"},
        {q / "quake", "Not a game folder: " + q / "quake" + " holds neither progs/ nor pak0.pak\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.game);
        for (const char* more : {"--lighting baked", "--lighting traced", "-l"}) {
            const Outcome o = runLevelray("-i '" + level + "' -o '" + q / "a.tga" + "' -w 8 -h 6 --game '" + row.game +
                                          "' " + more);
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.output, row.printed);
            EXPECT_FALSE(std::filesystem::exists(q / "a.tga"));
        }
    }
    write(q / "quake/id1/progs/armor.mdl", square(100));
    write(q / "paks/pak0.pak", {'x'});
    const std::string note = "--game has no effect in traced lighting: models are drawn in baked and full lighting\n";
    for (const std::string& game : {q / "quake/id1", q / "paks"}) {
        SCOPED_TRACE(game);
        const Outcome traced = runLevelray("-i '" + level + "' -o '" + q / "b.tga" + "' -w 8 -h 6 --game '" + game + "'");
        EXPECT_EQ(traced.code, 0);
        EXPECT_EQ(linesOf(traced), note);
        EXPECT_EQ(linesOf(runLevelray("-i '" + level + "' -o '" + q / "b.tga" + "' -w 8 -h 6 -q --game '" + game + "'")), "");
    }
    EXPECT_EQ(render(level, q / "c.tga", "--game '" + q / "quake/id1" + "'").outcome.output.find("--game has"),
              std::string::npos);
}


// Entities of classes no table knows get one line per level.
TEST(ModelsProgram, ClassesWithoutAModelAreNamed) {
    TempFolder q("models_unknown");
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    w.addBox(Vec3(-128, -128, 0), Vec3(128, 128, 128), wall, Facing::inward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 100"}, {"mangle", "90 0 0"}});
    for (const char* c : {"monster_wrath", "monster_nessie", "monster_nessie", "item_armor1"})
        w.addEntity({{"classname", c}, {"origin", "0 0 30"}});
    const std::string level = q / "id1/maps/room.bsp";
    write(level, w.build());
    write(q / "id1/progs/armor.mdl", square(100));
    const Picture p = render(level, q / "a.tga");
    EXPECT_EQ(p.outcome.code, 0);
    // monster_wrath is a mission pack's: known, its model is not in the folder.
    EXPECT_EQ(linesOf(p.outcome), "No model known for: monster_nessie x2\nModels left out: 1 entity names files not "
                                  "found in " + q / "id1" + " (progs/wrath.mdl; --game DIR names the game folder)\n");
    EXPECT_EQ(linesOf(render(level, q / "b.tga", "-q").outcome), "");
    EXPECT_EQ(linesOf(render(level, q / "c.tga", "--no-models").outcome), "");
    write(q / "id1/progs/wrath.mdl", square(60));
    EXPECT_EQ(linesOf(render(level, q / "d.tga").outcome), "No model known for: monster_nessie x2\n");
}

}  // namespace levelray
