/*
 * Checks how entities become models in a scene. placeEntityModels turns parsed entities into
 * placements, which hold a file, frame, skin, angles, way of dropping and brightness.
 * addEntityModels then asks a callback for the file of a placement, drops and lights the model,
 * appends its polygons or billboard to the scene and reports what it left out. The levels, models
 * and sprites are built in memory, and the callbacks hand over ModelFile objects made here.
 * ModelLibrary, which reads model files from disk and remembers them, is checked last against a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "bspwriter/modelwriter.h"
#include "level/entities.h"
#include "models/entity_models.h"
#include "models/entity_table.h"
#include "level/loader.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace {

using bspwriter::KeyValues;
using bspwriter::LevelWriter;
using Drop = EntityModelPlacement::Drop;

// Writes the pairs out as entity text and reads them back through parseEntities, so the placements
// start from what the parser really gives. Nothing is escaped: a quote inside a value would end
// the value early.
std::vector<Entity> entitiesOf(const std::vector<KeyValues>& list) {
    std::string text;
    for (const KeyValues& entity : list) {
        text += "{\n";
        for (const auto& [key, value] : entity) text += "\"" + key + "\" \"" + value + "\"\n";
        text += "}\n";
    }
    return parseEntities(text.data(), text.size());
}

TEST(EntityModelTable, TheCompiledTablesParse) {
    const EntityModelTable base = parseEntityModelTable(baseEntityModelText);
    const EntityModelTable mod = parseEntityModelTable(modEntityModelText);
    EXPECT_EQ(base.error, "");
    EXPECT_EQ(mod.error, "");
    // A row added to or taken from either table has to be counted here as well.
    EXPECT_EQ(base.rows.size(), 65u);
    EXPECT_EQ(mod.rows.size(), 72u);
    const EntityModelTable& joined = entityModelTable();
    EXPECT_EQ(joined.error, "");
    // The mod's rows join for its own classnames only: monster_zombie keeps the base game's two.
    size_t zombies = 0, shards = 0;
    for (const EntityModelRow& row : joined.rows) {
        // A comparison adds 0 or 1, so each sum is the number of rows with that classname.
        zombies += row.classname == "monster_zombie";
        shards += row.classname == "item_armor_shard";
    }
    EXPECT_EQ(zombies, 2u);
    EXPECT_EQ(shards, 1u);
    // Both texts are a heading line and one row. The first row fails on its condition, the second
    // on a frame that is no number; a bad row has to show in `error` and not be passed over in
    // silence.
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\tsparkle&1\tprogs/x.mdl\t0\t0\t\tx.qc\n").error, "");
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\t\tprogs/x.mdl\tzero\t0\t\tx.qc\n").error, "");
}

// What one entity (in a level with the given worldspawn keys) shows.
struct Shown {
    // While this is false, `placement` holds its defaults and says nothing about the entity.
    bool drawn = false;
    EntityModelPlacement placement;
};

// The worldspawn goes first, with the extra keys behind its classname. It brings no placement of
// its own, so the first placement, if there is one, belongs to `entity`.
Shown shown(const KeyValues& entity, const KeyValues& world = {}) {
    KeyValues worldKeys = {{"classname", "worldspawn"}};
    worldKeys.insert(worldKeys.end(), world.begin(), world.end());
    const std::vector<EntityModelPlacement> placed = placeEntityModels(entitiesOf({worldKeys, entity}));
    Shown s;
    if (!placed.empty()) {
        s.drawn = true;
        s.placement = placed.front();
    }
    return s;
}

TEST(EntityModels, TheTablesConditionsAndTheGamesFilters) {
    // The spawnflags are sums of bits. 1536 = 512 + 1024 contains the 512 that keeps an entity off
    // normal skill, while 1280 = 256 + 1024 does not, so that ogre is drawn. An item_weapon with
    // 10 = 8 + 2 gets maps/b_rock1.bsp, and without flags it gets nothing. Bit 1 on item_shells is
    // what makes s_lg_mdl apply. A `frame` key counts for misc_model and item_health, but the
    // flame stays at 1 and the ogre at 0 whatever theirs says.
    const struct {
        KeyValues entity;
        KeyValues world;
        const char* file;  // nullptr: not drawn
        int32_t frame;
    } cases[] = {
        {{{"classname", "monster_army"}}, {}, "progs/soldier.mdl", 0},
        {{{"classname", "monster_dog"}}, {}, "progs/dog.mdl", 69},
        {{{"classname", "monster_zombie"}, {"spawnflags", "1"}}, {}, "progs/zombie.mdl", 192},
        {{{"classname", "monster_zombie"}, {"spawnflags", "2"}}, {}, "progs/zombie.mdl", 0},
        // Not on normal skill; only on other skills is still drawn.
        {{{"classname", "monster_ogre"}, {"spawnflags", "512"}}, {}, nullptr, 0},
        {{{"classname", "monster_ogre"}, {"spawnflags", "1536"}}, {}, nullptr, 0},
        {{{"classname", "monster_ogre"}, {"spawnflags", "1280"}}, {}, "progs/ogre.mdl", 0},
        {{{"classname", "monster_ogre"}, {"spawnflags", "256"}}, {}, "progs/ogre.mdl", 0},
        {{{"classname", "monster_ogre"}, {"spawnflags", "1024"}}, {}, "progs/ogre.mdl", 0},
        // Hidden until triggered.
        {{{"classname", "monster_boss"}}, {}, nullptr, 0},
        {{{"classname", "monster_ogre"}, {"spawnflags", "8"}}, {}, nullptr, 0},
        {{{"classname", "item_armor1"}, {"spawnflags", "64"}}, {}, nullptr, 0},
        // The world's type picks the key.
        {{{"classname", "item_key1"}}, {}, "progs/w_s_key.mdl", 0},
        {{{"classname", "item_key1"}}, {{"worldtype", "1"}}, "progs/m_s_key.mdl", 0},
        {{{"classname", "item_key2"}}, {{"worldtype", "2"}}, "progs/b_g_key.mdl", 0},
        {{{"classname", "item_key1"}}, {{"worldtype", "3"}}, nullptr, 0},
        {{{"classname", "item_sigil"}, {"spawnflags", "3"}}, {}, "progs/end2.mdl", 0},
        {{{"classname", "item_sigil"}}, {}, nullptr, 0},
        {{{"classname", "item_weapon"}, {"spawnflags", "10"}}, {}, "maps/b_rock1.bsp", 0},
        {{{"classname", "item_weapon"}}, {}, nullptr, 0},
        {{{"classname", "light_flame_large_yellow"}, {"frame", "0"}}, {}, "progs/flame2.mdl", 1},
        // Keys of maps made for mods.
        {{{"classname", "monster_ogre"}, {"mdl_body", "progs/ogre2.mdl"}, {"frame", "9"}}, {}, "progs/ogre2.mdl", 0},
        {{{"classname", "weapon_nailgun"}, {"mdl_body", "progs/other.mdl"}}, {}, "progs/g_nail.mdl", 0},
        {{{"classname", "misc_model"}, {"mdl", "progs/tree.mdl"}, {"first_frame", "3"}}, {}, "progs/tree.mdl", 3},
        {{{"classname", "misc_model"}, {"mdl", "progs/tree.mdl"}, {"frame", "2"}}, {}, "progs/tree.mdl", 2},
        {{{"classname", "misc_model"}}, {}, nullptr, 0},
        {{{"classname", "item_health"}, {"frame", "2"}}, {}, "maps/b_bh25.bsp", 2},
        // progs_dump's worldspawn names the item models; an entity's own mdl_body wins.
        {{{"classname", "item_health"}, {"spawnflags", "2"}}, {{"h_mega_mdl", "progs/mega.mdl"}}, "progs/mega.mdl", 0},
        {{{"classname", "item_shells"}, {"spawnflags", "1"}}, {{"s_lg_mdl", "progs/big.mdl"}}, "progs/big.mdl", 0},
        {{{"classname", "item_shells"}}, {{"s_lg_mdl", "progs/big.mdl"}}, "maps/b_shell0.bsp", 0},
        {{{"classname", "item_armor1"}, {"mdl_body", "progs/mine.mdl"}}, {{"a_grn_mdl", "progs/green.mdl"}},
         "progs/mine.mdl", 0},
        {{{"classname", "light"}}, {}, nullptr, 0},
        {{{"classname", "info_player_start"}}, {}, nullptr, 0},
    };
    for (const auto& c : cases) {
        const Shown s = shown(c.entity, c.world);
        // The label relies on the classname being the first pair of a row; the value of the second
        // pair is added to tell rows of one classname apart.
        const std::string what = c.entity.front().second + (c.entity.size() > 1 ? " " + c.entity[1].second : "");
        EXPECT_EQ(s.drawn, c.file != nullptr) << what;
        // A row that expects nothing has a null `file`, which must not reach the string comparison
        // below.
        if (!s.drawn || !c.file) continue;
        EXPECT_EQ(s.placement.file, c.file) << what;
        EXPECT_EQ(s.placement.frame, c.frame) << what;
    }
}

TEST(EntityModels, SkinAnglesDropAndLight) {
    EXPECT_EQ(shown({{"classname", "monster_ogre"}, {"skin", "1"}}).placement.skin, 1);
    // item_armor2 has skin 1 without a key of its own, and a key cannot change that, while
    // item_armor1 and the ogre take the skin they are given.
    EXPECT_EQ(shown({{"classname", "item_armor2"}}).placement.skin, 1);
    EXPECT_EQ(shown({{"classname", "item_armor2"}, {"skin", "0"}}).placement.skin, 1);  // the game sets it
    EXPECT_EQ(shown({{"classname", "item_armor1"}, {"skin", "2"}}).placement.skin, 2);

    // A single `angle` is the turn about the vertical axis and fills the middle number; `angles`
    // gives the three numbers as they stand.
    const Shown turned = shown({{"classname", "monster_knight"}, {"origin", "1 2 3"}, {"angle", "90"}});
    EXPECT_EQ(turned.placement.origin, Vec3(1, 2, 3));
    EXPECT_EQ(turned.placement.angles, Vec3(0, 90, 0));
    EXPECT_EQ(shown({{"classname", "monster_knight"}, {"angles", "10 20 30"}}).placement.angles, Vec3(10, 20, 30));

    // Drop::none leaves a model at its origin. The wizard and the fish get it although they are
    // monsters, and the lights get it together with `fullbright`, so neither value follows from
    // the kind of entity alone.
    const struct {
        const char* classname;
        Drop drop;
        bool fullbright;
    } rows[] = {
        {"monster_knight", Drop::monster, false}, {"monster_wizard", Drop::none, false},
        {"monster_fish", Drop::none, false},      {"weapon_nailgun", Drop::item, false},
        {"item_cells", Drop::item, false},        {"misc_explobox", Drop::box, false},
        {"light_globe", Drop::none, true},        {"light_torch_small_walltorch", Drop::none, true},
        {"light_flame_small_white", Drop::none, true},
    };
    for (const auto& row : rows) {
        const Shown s = shown({{"classname", row.classname}});
        ASSERT_TRUE(s.drawn) << row.classname;
        EXPECT_EQ(s.placement.drop, row.drop) << row.classname;
        EXPECT_EQ(s.placement.fullbright, row.fullbright) << row.classname;
    }
}

TEST(EntityModels, PatrolsAndItemsThatHang) {
    // Placements keep the order of the entities. The worldspawn and the two targets bring none, so
    // placed[0] is the first ogre. A monster gets its walking frame when its target names a
    // path_corner; a target that names an info_notnull changes nothing.
    const std::vector<EntityModelPlacement> placed = placeEntityModels(entitiesOf({
        {{"classname", "worldspawn"}},
        {{"classname", "path_corner"}, {"targetname", "p1"}},
        {{"classname", "info_notnull"}, {"targetname", "n1"}},
        {{"classname", "monster_ogre"}, {"target", "p1"}},
        {{"classname", "monster_ogre"}, {"target", "n1"}},
        {{"classname", "monster_zombie"}, {"target", "p1"}, {"spawnflags", "1"}},
        {{"classname", "monster_shalrath"}, {"target", "p1"}},
        {{"classname", "item_cells"}, {"spawnflags", "128"}},
        {{"classname", "item_cells"}, {"spawnflags", "8388609"}},
    }));
    ASSERT_EQ(placed.size(), 6u);
    EXPECT_EQ(placed[0].frame, 9);    // its walk
    EXPECT_EQ(placed[1].frame, 0);    // a target that is no path
    EXPECT_EQ(placed[2].frame, 192);  // crucified: it never walks
    EXPECT_EQ(placed[3].frame, 24);
    // Either of two bits leaves an item hanging: 128, or 8388608, which is 2 to the 23rd. The
    // second item has 8388609, the high bit plus 1, and the 1 picks maps/b_batt1.bsp, so both bits
    // must be seen in the same number.
    EXPECT_EQ(placed[4].drop, Drop::none);
    EXPECT_EQ(placed[5].drop, Drop::none);
    EXPECT_EQ(placed[5].file, "maps/b_batt1.bsp");
}

// A floor of 512 x 512 units at height 0, with a ledge 128 units up over
// x > 128 (both lit at `light`), in a level of no other faces.
Scene floorLevel(uint8_t light) {
    // The floor polygon runs from x = -256 to 128 and the ledge from 128 to 256, so a point off
    // their shared edge has at most one of them below it.
    LevelWriter w;
    const int32_t texture = w.addSolidTexture("floor", 16, 16, 20);
    bspwriter::FaceDesc floor;
    floor.corners = {Vec3(-256, -256, 0), Vec3(-256, 256, 0), Vec3(128, 256, 0), Vec3(128, -256, 0)};
    // The order of the corners decides which way a face looks, so it is reversed if the normal
    // points down. The braces build a new vector before the assignment, which makes it possible to
    // read the corners while replacing them.
    if (bspwriter::frontNormal(floor.corners).z < 0.0f) floor.corners = {floor.corners.rbegin(), floor.corners.rend()};
    floor.texture = texture;
    // At one sample per 16 units the floor needs 25 x 33 = 825 samples and the ledge 9 x 33 = 297.
    // The 1600 are enough for either, and as they are equal their layout does not matter.
    floor.lightOffset = w.addLighting(std::vector<uint8_t>(40 * 40, light));
    // Style 0 alone lights the face; 255 marks an unused place.
    floor.styles = {0, 255, 255, 255};
    bspwriter::FaceDesc ledge = floor;
    // Corners at x = -256 move to 128 and those at 128 move to 256, which keeps the order in which
    // the corners run.
    for (Vec3& c : ledge.corners) c = Vec3(c.x < 0 ? 128.0f : 256.0f, c.y, 128.0f);
    if (bspwriter::frontNormal(ledge.corners).z < 0.0f) ledge.corners = {ledge.corners.rbegin(), ledge.corners.rend()};
    // The ledge gets half the light, 50 when the floor has 100, so the value of a lookup tells
    // which face was found.
    ledge.lightOffset = w.addLighting(std::vector<uint8_t>(40 * 40, uint8_t(light / 2)));
    w.addFace(floor);
    w.addFace(ledge);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 24"}});
    return fixtures::build(w);
}

TEST(EntityModels, FallsAsTheGameDropsThem) {
    const Scene scene = floorLevel(100);
    const struct {
        Vec3 origin;
        // How far the bottom of the box lies below the origin. The fall begins at origin.z - lift,
        // and a landing leaves the origin at the height of the face plus lift. From 200 with a
        // lift of 24 the bottom starts at 176 and meets the ledge at 128, so the origin ends at
        // 152. From 10 the bottom is at -14, already under the floor, and the drop fails.
        float lift;
        bool lands;
        float z;
    } cases[] = {
        {Vec3(0, 0, 46), 0.0f, true, 0.0f},       // an item raised 6 units above the floor
        {Vec3(0, 0, 25), 24.0f, true, 24.0f},     // a monster raised 1 unit: its box bottom on the floor
        {Vec3(200, 0, 200), 24.0f, true, 152.0f}, // onto the ledge, not the floor below it
        {Vec3(0, 0, 256), 0.0f, true, 0.0f},      // 256 units down at most
        {Vec3(0, 0, 257), 0.0f, false, 257.0f},
        {Vec3(0, 0, -10), 0.0f, false, -10.0f},   // below the floor: nothing under it
        {Vec3(0, 0, 10), 24.0f, false, 10.0f},    // the floor inside its box
    };
    for (const auto& c : cases) {
        // dropToFloor moves the origin it is given, so it works on a copy. Where it returns false,
        // the expected z is the starting one: a failed drop must not move anything.
        Vec3 origin = c.origin;
        EXPECT_EQ(dropToFloor(scene, origin, c.lift), c.lands) << c.origin.x << " " << c.origin.z;
        EXPECT_FLOAT_EQ(origin.z, c.z) << c.origin.x << " " << c.origin.z;
    }
    // The light of the face below, at the style's brightness 264/256.
    EXPECT_FLOAT_EQ(lightLevelBelow(scene, Vec3(0, 0, 50)).x, 100 * 1.03125f);
    // The ledge is 372 units below this point, further than the 256 a drop may cover, so the
    // search for light reaches deeper than the fall. 50 x 1.03125 is 51.5625.
    EXPECT_FLOAT_EQ(lightLevelBelow(scene, Vec3(200, 0, 500)).y, 50 * 1.03125f);
    // With no face below, the light is zero.
    EXPECT_EQ(lightLevelBelow(scene, Vec3(0, 0, -50)), Vec3());
}

// A model file as the library would hand it over.
std::shared_ptr<const ModelFile> modelFile(const modelwriter::AliasModelDesc& desc) {
    auto file = std::make_shared<ModelFile>();
    const std::vector<uint8_t> bytes = modelwriter::aliasModel(desc);
    // An EXPECT, since an ASSERT leaves the function without a value and does not compile where
    // one has to be returned.
    EXPECT_EQ(readAliasModel(bytes.data(), bytes.size(), file->alias), "");
    file->state = ModelFile::State::alias;
    file->shown = "game/progs/square.mdl";
    return file;
}

std::shared_ptr<const ModelFile> broken() {
    // No reader runs here. The state, the shown path and the reason are what the report is made
    // from.
    auto file = std::make_shared<ModelFile>();
    file->state = ModelFile::State::damaged;
    file->shown = "q/progs/broken.mdl";
    file->reason = "version 7 (accepted: 6)";
    return file;
}

EntityModelPlacement placed(const char* file, const Vec3& origin, Drop drop = Drop::none, bool fullbright = false) {
    EntityModelPlacement p;
    p.file = file;
    p.origin = origin;
    p.drop = drop;
    p.fullbright = fullbright;
    return p;
}

TEST(EntityModels, TrianglesJoinTheSceneLitFromBelow) {
    Scene scene = floorLevel(80);
    // The models are appended behind the level's own polygons and textures, so these counts are
    // also the indices of the first new ones.
    const size_t levelPolygons = scene.polygons.size(), levelTextures = scene.textures.size();
    modelwriter::AliasModelDesc square = modelwriter::squareModel(8, 4, 10);
    square.flags = 16384;
    // Texel 5 of the 4 x 4 skin is the second in the second row. Its neighbour 4 keeps index 10
    // and must stay opaque.
    square.skins[0].images[0][5] = 255;
    std::map<std::string, std::shared_ptr<const ModelFile>> files = {
        {"progs/square.mdl", modelFile(square)},
        {"progs/flame.mdl", modelFile(modelwriter::squareModel(8, 4, 10))},
        {"progs/broken.mdl", broken()},
    };
    // Stands in for ModelLibrary. An unknown name gets a ModelFile left at its defaults, which
    // counts as missing; the callback does not return null.
    auto fileOf = [&](const std::string& name) -> std::shared_ptr<const ModelFile> {
        auto found = files.find(name);
        return found == files.end() ? std::make_shared<ModelFile>() : found->second;
    };
    const std::vector<EntityModelPlacement> placements = {
        placed("progs/square.mdl", Vec3(0, 0, 30), Drop::item),
        placed("progs/square.mdl", Vec3(0, 0, 300), Drop::item),  // falls out of the level
        placed("progs/flame.mdl", Vec3(-100, 0, 50), Drop::none, true),
        placed("progs/ogre.mdl", Vec3()),
        placed("progs/knight.mdl", Vec3()),
        placed("progs/ogre.mdl", Vec3()),
        placed("progs/broken.mdl", Vec3()),
        placed("progs/broken.mdl", Vec3()),
    };
    // The first square and the flame are drawn. The second square would have to fall 300 units,
    // more than the 256 a drop covers. The ogre, knight and ogre without files count as three
    // entities but two names, in the order in which they first come up, and the broken file is
    // listed once for its two placements.
    const EntityModelReport report = addEntityModels(scene, placements, fileOf);
    EXPECT_EQ(report.drawn, 2);
    EXPECT_EQ(report.fellOut, 1);
    EXPECT_EQ(report.missingEntities, 3);
    EXPECT_EQ(report.missing, (std::vector<std::string>{"progs/ogre.mdl", "progs/knight.mdl"}));
    EXPECT_EQ(report.damaged, (std::vector<std::string>{"q/progs/broken.mdl: version 7 (accepted: 6)"}));
    EXPECT_FALSE(report.pastBudget);
    // Two drawn models of two triangles give four polygons, and their two files give one texture
    // each. The square that fell out of the level adds nothing to either count.
    ASSERT_EQ(scene.polygons.size(), levelPolygons + 4);
    ASSERT_EQ(scene.textures.size(), levelTextures + 2);
    ASSERT_TRUE(scene.modelLights);
    ASSERT_EQ(scene.modelLights->triangles.size(), 4u);

    // The item lies on the floor, its square 4 units up, facing up.
    const Polygon& item = scene.polygons[levelPolygons];
    // modelTriangle is the index into scene.modelLights->triangles, where the light of this
    // triangle is kept.
    EXPECT_EQ(item.modelTriangle, 0);
    for (const Vec3& corner : item.vertices) EXPECT_FLOAT_EQ(corner.z, 4.0f);
    EXPECT_GT(item.normal.z, 0.99f);
    // Its see-through texel (index 255 under flag 16384) and texture coordinates.
    ASSERT_TRUE(item.seeThrough);
    EXPECT_EQ(item.seeThrough->clear[5], 1);
    EXPECT_EQ(item.seeThrough->clear[4], 0);
    // The square stands at x = 0 and y = 0, so (8, 8) is its corner 2, whose texture coordinates
    // are 3, 3.
    const std::pair<float, float> uv = item.material.textureCoordinates(Vec3(8, 8, 4));
    EXPECT_NEAR(uv.first, 3.0f, 1e-4f);
    EXPECT_NEAR(uv.second, 3.0f, 1e-4f);
    // Lit by the floor's 82.5 (three channels below the cap of 288) and the
    // shade of its upward normal against light from ahead and above: 1 +
    // cos 45 degrees.
    const float expected = 82.5f * (1.0f + std::sqrt(0.5f)) / 100.0f;
    const Vec3 light = scene.modelLights->triangles[0].light[0];
    // 80 x 1.03125 = 82.5, and three channels of it make 247.5, so the cap does not touch it. The
    // result is about 1.408: the light of a model may go above 1.
    EXPECT_NEAR(light.x, expected, 1e-4f);
    EXPECT_EQ(light.x, light.z);
    // The flame: every texel glows by itself.
    const Texture& flame = scene.textures.back();
    for (uint8_t glows : flame.fullbright) EXPECT_EQ(glows, 1);

    // Brighter light is capped: 3 x 103.125 comes down to 288, 96 a channel.
    Scene bright = floorLevel(100);
    // The square stands at height 0 without a drop, level with the floor, and still takes its
    // light from it. The expected value is about 1.639.
    addEntityModels(bright, {placed("progs/square.mdl", Vec3(0, 0, 0))}, fileOf);
    ASSERT_TRUE(bright.modelLights);
    EXPECT_NEAR(bright.modelLights->triangles[0].light[0].y, 96.0f * (1.0f + std::sqrt(0.5f)) / 100.0f, 1e-4f);
}

TEST(EntityModels, OnSeamCornersOfBackFacingTrianglesTakeTheBackHalf) {
    Scene scene = floorLevel(100);
    const size_t first = scene.polygons.size();
    modelwriter::AliasModelDesc square = modelwriter::squareModel(8, 4, 10);
    // A corner takes the back half only if it is on the seam and its triangle faces back. Corner 2
    // belongs to both triangles and so needs two values of s, one for each. Corner 3 is off the
    // seam and keeps its 0 even in the back-facing triangle.
    square.texCoords[2].onSeam = 0x20;
    square.triangles[1].facesFront = 0;  // corners 0, 3, 2
    const auto file = modelFile(square);
    addEntityModels(scene, {placed("progs/square.mdl", Vec3(0, 0, 0))}, [&](const std::string&) { return file; });
    ASSERT_EQ(scene.polygons.size(), first + 2);
    // Corner 2 at (8, 8): s 3 in the front-facing triangle, 3 + 4 / 2 in the back-facing one.
    EXPECT_NEAR(scene.polygons[first].material.textureCoordinates(Vec3(8, 8, 4)).first, 3.0f, 1e-4f);
    EXPECT_NEAR(scene.polygons[first + 1].material.textureCoordinates(Vec3(8, 8, 4)).first, 5.0f, 1e-4f);
    EXPECT_NEAR(scene.polygons[first + 1].material.textureCoordinates(Vec3(-8, 8, 4)).first, 0.0f, 1e-4f);
}

TEST(EntityModels, SpritesStandWhereTheyArePlacedFullyBright) {
    Scene scene = floorLevel(100);
    auto file = std::make_shared<ModelFile>();
    modelwriter::SpriteDesc desc;
    desc.left = -1;
    // Left and top have to reach the billboard as they are in the file, without being added to its
    // origin.
    desc.top = 2;
    desc.width = 2;
    desc.height = 2;
    desc.pixels = {1, 255, 3, 4};
    const std::vector<uint8_t> bytes = modelwriter::sprite(desc);
    ASSERT_EQ(readSpriteModel(bytes.data(), bytes.size(), file->sprite), "");
    file->state = ModelFile::State::sprite;
    const EntityModelReport report =
        addEntityModels(scene, {placed("progs/s_light.spr", Vec3(5, 6, 7), Drop::none, true)},
                        [&](const std::string&) { return file; });
    EXPECT_EQ(report.drawn, 1);
    ASSERT_EQ(scene.billboards.size(), 1u);
    const Billboard& b = scene.billboards[0];
    EXPECT_EQ(b.origin, Vec3(5, 6, 7));
    EXPECT_EQ(b.left, -1.0f);
    EXPECT_EQ(b.top, 2.0f);
    EXPECT_EQ(b.width, 2.0f);
    ASSERT_TRUE(b.seeThrough);
    // Index 255, the second texel of the first row, is clear here without any flag, whereas an
    // alias model asks for that with flag 16384.
    EXPECT_EQ(b.seeThrough->clear, (std::vector<uint8_t>{0, 1, 0, 0}));
    const Texture& t = scene.textures.at(size_t(b.textureIndex));
    EXPECT_EQ(t.fullbright, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// A health box of its own level file: a 32-unit cube from the origin up,
// its texture and its own light samples (all 60).
std::shared_ptr<const ModelFile> healthBox(bool lit) {
    LevelWriter w;
    const int32_t texture = w.addSolidTexture("box", 16, 16, 40);
    w.addBox(Vec3(0, 0, 0), Vec3(32, 32, 32), texture, bspwriter::Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    std::vector<uint8_t> bytes = w.build();
    // The faces from addBox carry no light, so for a lit box the same cube is put together again
    // face by face, and its bytes take the place of the first ones.
    if (lit) {
        LevelWriter l;
        const int32_t t = l.addSolidTexture("box", 16, 16, 40);
        // A side of 32 units has 3 x 3 samples, one every 16 units, and six sides make 54. The
        // faces can share one offset because the samples are equal. The whole block still goes
        // into the file, and the test below counts it.
        const int32_t offset = l.addLighting(std::vector<uint8_t>(6 * 9, 60));
        const Vec3 lo(0, 0, 0), hi(32, 32, 32);
        const std::vector<std::vector<Vec3>> sides = {
            {Vec3(lo.x, lo.y, lo.z), Vec3(lo.x, lo.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(lo.x, hi.y, lo.z)},
            {Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, hi.y, lo.z), Vec3(hi.x, hi.y, hi.z), Vec3(hi.x, lo.y, hi.z)},
            {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, lo.y, hi.z), Vec3(lo.x, lo.y, hi.z)},
            {Vec3(lo.x, hi.y, lo.z), Vec3(lo.x, hi.y, hi.z), Vec3(hi.x, hi.y, hi.z), Vec3(hi.x, hi.y, lo.z)},
            {Vec3(lo.x, lo.y, lo.z), Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z), Vec3(hi.x, lo.y, lo.z)},
            {Vec3(lo.x, lo.y, hi.z), Vec3(hi.x, lo.y, hi.z), Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z)}};
        for (size_t i = 0; i < sides.size(); ++i) {
            bspwriter::FaceDesc face;
            face.corners = sides[i];
            const Vec3 centre(16, 16, 16);
            // Seen from the centre, a corner lies on the outer side of its face, so an outward
            // normal gives a positive product, 16 for this cube. A negative one means the corners
            // run the other way round and the face would look inwards.
            if (dot(bspwriter::frontNormal(face.corners), face.corners[0] - centre) < 0.0f)
                face.corners = {face.corners.rbegin(), face.corners.rend()};
            face.texture = t;
            face.lightOffset = offset;
            face.styles = {0, 255, 255, 255};
            l.addFace(face);
        }
        l.addEntity({{"classname", "worldspawn"}});
        bytes = l.build();
    }
    auto file = std::make_shared<ModelFile>();
    // A brush model is a small level of its own, so it goes through buildScene, and an empty
    // message means success.
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), file->brush).message, "");
    file->state = ModelFile::State::brush;
    return file;
}

TEST(EntityModels, BrushModelFilesKeepTheirTexturesAndLight) {
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "without light");
        Scene scene = floorLevel(100);
        const size_t levelPolygons = scene.polygons.size(), levelTextures = scene.textures.size();
        // The number of samples before the box joins is what its lightmap offsets have to be moved
        // by.
        const size_t levelSamples = scene.baked->mono.size();
        const auto box = healthBox(lit);
        const EntityModelReport report =
            addEntityModels(scene, {placed("maps/b_bh25.bsp", Vec3(-64, 32, 30), Drop::item)},
                            [&](const std::string&) { return box; });
        EXPECT_EQ(report.drawn, 1);
        ASSERT_EQ(scene.polygons.size(), levelPolygons + 6);
        ASSERT_EQ(scene.textures.size(), levelTextures + 1);
        float lowest = 1e9f;
        // The box's six faces are appended in their own order, which lets polygon i be compared
        // with polygon i - levelPolygons of the box file.
        for (size_t i = levelPolygons; i < scene.polygons.size(); ++i) {
            const Polygon& p = scene.polygons[i];
            EXPECT_EQ(p.material.textureIndex, int32_t(levelTextures));
            for (const Vec3& v : p.vertices) lowest = std::min(lowest, v.z);
            // The texel of a corner moved with the box.
            const Polygon& own = box->brush.polygons[i - levelPolygons];
            const auto moved = p.material.textureCoordinates(p.vertices[0]);
            const auto was = own.material.textureCoordinates(own.vertices[0]);
            // The box has moved from its own origin to (-64, 32, 0). Its texture mapping must move
            // along, so that the same corner gives the same coordinates as before; otherwise the
            // texture would slide over the box with its position.
            EXPECT_NEAR(moved.first, was.first, 1e-3f);
            EXPECT_NEAR(moved.second, was.second, 1e-3f);
            if (lit) {
                ASSERT_TRUE(p.lightmap.present());
                // The box's samples stand behind the level's. An offset taken over unchanged would
                // point into the level's samples, where the floor's 100 would be read instead of
                // the box's 60.
                EXPECT_EQ(p.lightmap.offset, own.lightmap.offset + int32_t(levelSamples));
                EXPECT_EQ(scene.baked->mono[size_t(p.lightmap.offset)], 60);
            } else {
                // Without light of its own the box shows its texels as they are.
                ASSERT_GE(p.modelTriangle, 0);
                EXPECT_EQ(scene.modelLights->triangles[size_t(p.modelTriangle)].light[1], Vec3(1, 1, 1));
            }
        }
        EXPECT_FLOAT_EQ(lowest, 0.0f);  // dropped to the floor
        // The lit box brings its whole block of 54 samples along, and the unlit one leaves the
        // level's samples as they were.
        EXPECT_EQ(scene.baked->mono.size(), levelSamples + (lit ? 54u : 0u));
    }
}

TEST(EntityModels, ModelsPastTheMemoryBudgetAreLeftOut) {
    Scene scene = floorLevel(100);
    const size_t levelPolygons = scene.polygons.size();
    const auto file = modelFile(modelwriter::squareModel(8, 4, 10));
    std::vector<EntityModelPlacement> many(1000, placed("progs/square.mdl", Vec3(0, 0, 0)));
    // The budget is 1 << 19 = 524288 bytes, about 524 for each of the 1000 squares. The checks
    // need it to hold at least one model but not the thousand, so a change in the size of the
    // scene's types may call for another number.
    const EntityModelReport report =
        addEntityModels(scene, many, [&](const std::string&) { return file; }, int64_t(1) << 19);
    EXPECT_TRUE(report.pastBudget);
    EXPECT_GT(report.drawn, 0);
    EXPECT_LT(report.drawn, 1000);
    // A model is added whole or not at all: two polygons for each one reported as drawn.
    EXPECT_EQ(scene.polygons.size(), levelPolygons + 2 * size_t(report.drawn));
}

}  // namespace

}  // namespace levelray

namespace levelray {

namespace {

// The files of a run are read once: a batch's levels share them, even when
// the file changes in between.
TEST(ModelLibrary, ReadsEachFileOnceAndRemembersWhatIsMissing) {
    TempFolder folder("library_once");
    const std::filesystem::path game = folder.path / "id1";
    std::filesystem::create_directories(game / "progs");
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/a.mdl").string(),
                                       modelwriter::aliasModel(modelwriter::squareModel(8, 4, 10))));
    ModelLibrary library;
    const auto first = library.get(game.string(), "progs/a.mdl");
    ASSERT_EQ(first->state, ModelFile::State::alias);
    EXPECT_EQ(first->shown, (game / "progs/a.mdl").string());
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/a.mdl").string(), {'J', 'U', 'N', 'K'}));
    // Shared pointers compare by address, so this asks for the very object of the first call. A
    // second read would have met the four junk bytes and come back damaged.
    EXPECT_EQ(library.get(game.string(), "progs/a.mdl"), first);
    // This lookup has to come before b.mdl is written, because it is the one that makes the
    // library remember the file as missing.
    EXPECT_EQ(library.get(game.string(), "progs/b.mdl")->state, ModelFile::State::missing);
    ASSERT_TRUE(modelwriter::writeFile((game / "progs/b.mdl").string(),
                                       modelwriter::aliasModel(modelwriter::squareModel(8, 4, 10))));
    EXPECT_EQ(library.get(game.string(), "progs/b.mdl")->state, ModelFile::State::missing);
    // A new run reads the files as they are now; a file past the budget is refused.
    ModelLibrary small(100);
    const auto damaged = small.get(game.string(), "progs/b.mdl");
    EXPECT_EQ(damaged->state, ModelFile::State::damaged);
    // The size is taken from the file itself, so the expected text does not depend on how large
    // the writer makes a square.
    EXPECT_EQ(damaged->reason, "its " + std::to_string(std::filesystem::file_size(game / "progs/b.mdl")) +
                                   " bytes take the models past their memory budget of 100 bytes");
    // The four junk bytes fit into the 100, so a.mdl is read and refused for its contents. This
    // also shows that the bytes of the refused b.mdl are not counted against the budget.
    EXPECT_EQ(small.get(game.string(), "progs/a.mdl")->reason, "no alias model (does not begin with IDPO)");
}

}  // namespace

}  // namespace levelray
