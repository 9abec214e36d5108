/*
 * Checks how level entities are turned into model placements: which file, frame, skin, angles,
 * drop mode and lighting an entity gets, or that it gets no placement. Each test writes entities
 * as key/value lists, which are turned into entity text and run through the real parser, so
 * parsing and placement are exercised together. Tests of a single entity go through a helper that
 * puts a worldspawn in front of it and keeps the first placement. Tests that depend on several
 * entities, such as patrol targets and counts of unknown classes, build the whole list themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/entities.h"
#include "models/entity_placement.h"

namespace levelray {

namespace {

using bspwriter::KeyValues;
using Drop = EntityModelPlacement::Drop;

// Writes each list as a brace-delimited block with one quoted key and value per line, then parses
// it. List order is kept in the text, which matters to tests that index into the results.
std::vector<Entity> entitiesOf(const std::vector<KeyValues>& list) {
    std::string text;
    for (const KeyValues& entity : list) {
        text += "{\n";
        // Nothing is escaped here, so keys and values in the tables must not contain a double
        // quote; one would end the string early.
        for (const auto& [key, value] : entity) text += "\"" + key + "\" \"" + value + "\"\n";
        text += "}\n";
    }
    // The text buffer is local and is gone after the return, so the parsed entities must hold
    // their own copies of keys and values.
    return parseEntities(text.data(), text.size());
}

// What one entity (in a level with the given worldspawn keys) shows.
struct Shown {
    // While this is false, the placement below holds only its defaults and says nothing about the
    // entity.
    bool drawn = false;
    EntityModelPlacement placement;
};

// Puts the worldspawn first, with any extra world keys after its classname, and the tested entity
// second. It relies on worldspawn yielding no placement of its own: the first placement is then
// the entity's, and an empty result means it isn't drawn.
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

// Flag values are sums of bits. For the ogre, 1536 is 1024 + 512 and stays hidden because of the
// 512, while 1280 is 1024 + 256 and is drawn. The weapon's 10 is 8 + 2 and gives the rocket file.
TEST(EntityPlacement, TheTablesConditionsAndTheGamesFilters) {
    const struct {
        KeyValues entity;
        // Extra worldspawn keys only; the helper adds the classname.
        KeyValues world;
        const char* file;  // nullptr: not drawn
        // Compared only when a file is expected, so the 0 in rows with nullptr is a filler.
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
        // The mission packs' own classes, with their key terms.
        {{{"classname", "monster_eel"}}, {}, "progs/eel2.mdl", 0},
        {{{"classname", "monster_dragon"}}, {}, "progs/dragon.mdl", 1},
        {{{"classname", "monster_dragon"}, {"targetname", "d"}}, {}, "progs/dragon.mdl", 0},
        {{{"classname", "monster_lava_man"}, {"spawnflags", "2"}}, {}, nullptr, 0},
        {{{"classname", "monster_morph"}, {"spawnflags", "4"}}, {}, "progs/morph_eg.mdl", 1},
        {{{"classname", "monster_morph"}, {"spawnflags", "4"}, {"targetname", "m"}}, {}, nullptr, 0},
        {{{"classname", "wallsprite"}}, {}, "progs/s_blood1.spr", 0},
        {{{"classname", "wallsprite"}, {"model", "progs/s_bubble.spr"}}, {}, "progs/s_bubble.spr", 0},
        {{{"classname", "item_plasma"}, {"spawnflags", "1"}}, {}, "maps/b_plas1.bsp", 0},
        {{{"classname", "weapon_mjolnir"}}, {}, "progs/g_hammer.mdl", 0},
    };
    for (const auto& c : cases) {
        const Shown s = shown(c.entity, c.world);
        // The label is the classname plus the value of the second key, for example "monster_ogre
        // 512". The classname must therefore come first in each row. World keys are not in the
        // label, so the item_key1 rows all print the same text.
        const std::string what = c.entity.front().second + (c.entity.size() > 1 ? " " + c.entity[1].second : "");
        EXPECT_EQ(s.drawn, c.file != nullptr) << what;
        // A mismatch in being drawn has already been reported above. Going on would compare
        // default values, or a null file name, so the row ends here and the next one still runs.
        if (!s.drawn || !c.file) continue;
        EXPECT_EQ(s.placement.file, c.file) << what;
        EXPECT_EQ(s.placement.frame, c.frame) << what;
    }
}

// Covers both sides of the count: repeated unknown classes must be added up, and classes that are
// known, hidden for now, or shown by other means must stay out.
TEST(EntityPlacement, ClassesWithoutAModelAreCounted) {
    const std::vector<Entity> entities = entitiesOf({
        {{"classname", "worldspawn"}},
        {{"classname", "monster_nessie"}},
        {{"classname", "item_quad_hat"}},
        {{"classname", "monster_nessie"}},
        {{"classname", "weapon_spoon"}},
        {{"classname", "item_quad_hat"}},
        {{"classname", "monster_nessie"}},
        // Known, shown by the level itself, or never seen: not counted.
        {{"classname", "monster_ogre"}},
        {{"classname", "monster_boss"}},
        {{"classname", "item_key1"}},
        {{"classname", "monster_door"}, {"model", "*3"}},
        {{"classname", "misc_particles"}},
        {{"classname", "light_spot"}},
        {{"classname", "trigger_once"}},
        {{"classname", "info_notnull"}},
    });
    // The order is compared too. Counts fall from 3 to 2 to 1, which here is also the order in
    // which the classes first appear.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"monster_nessie", 3}, {"item_quad_hat", 2}, {"weapon_spoon", 1}};
    EXPECT_EQ(entitiesWithoutModel(entities), expected);
}

TEST(EntityPlacement, SkinAnglesDropAndLight) {
    EXPECT_EQ(shown({{"classname", "monster_ogre"}, {"skin", "1"}}).placement.skin, 1);
    EXPECT_EQ(shown({{"classname", "item_armor2"}}).placement.skin, 1);
    // An explicit 0 in the map still gives skin 1 for this class, whereas the next line shows
    // item_armor1 taking the map's value.
    EXPECT_EQ(shown({{"classname", "item_armor2"}, {"skin", "0"}}).placement.skin, 1);  // the game sets it
    EXPECT_EQ(shown({{"classname", "item_armor1"}, {"skin", "2"}}).placement.skin, 2);

    const Shown turned = shown({{"classname", "monster_knight"}, {"origin", "1 2 3"}, {"angle", "90"}});
    EXPECT_EQ(turned.placement.origin, Vec3(1, 2, 3));
    // A lone angle fills the middle component and leaves the others 0; a full angles key is taken
    // over in its written order.
    EXPECT_EQ(turned.placement.angles, Vec3(0, 90, 0));
    EXPECT_EQ(shown({{"classname", "monster_knight"}, {"angles", "10 20 30"}}).placement.angles, Vec3(10, 20, 30));

    // Each class is placed with no other keys, so these are the defaults per class. Two of the
    // monsters expect no drop, so being a monster does not settle it.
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
        // Stops the whole test at the first class without a placement, since its default drop and
        // lighting would make the later comparisons meaningless.
        ASSERT_TRUE(s.drawn) << row.classname;
        EXPECT_EQ(s.placement.drop, row.drop) << row.classname;
        EXPECT_EQ(s.placement.fullbright, row.fullbright) << row.classname;
    }
}

// Needs all entities in one level, because whether a monster walks depends on what its target
// names: p1 belongs to a path_corner, n1 to an info_notnull.
TEST(EntityPlacement, PatrolsAndItemsThatHang) {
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
    // Nine entities go in; worldspawn, path_corner and info_notnull yield nothing, which leaves
    // six in level order. Index 0 is thus the first ogre and index 5 the last item_cells. The
    // assertion also guards the indexing below.
    ASSERT_EQ(placed.size(), 6u);
    EXPECT_EQ(placed[0].frame, 9);    // its walk
    EXPECT_EQ(placed[1].frame, 0);    // a target that is no path
    EXPECT_EQ(placed[2].frame, 192);  // crucified: it never walks
    EXPECT_EQ(placed[3].frame, 24);
    // Before they start, frame 0 (no frame key); the crucified one is set by its spawn function.
    EXPECT_EQ(placed[0].spawnFrame, 0);
    // In the cases tested here, -1 goes with a frame before the start that equals the normal one:
    // this ogre would show 0 both times.
    EXPECT_EQ(placed[1].spawnFrame, -1);
    EXPECT_EQ(placed[2].spawnFrame, -1);
    EXPECT_EQ(placed[3].spawnFrame, 0);
    EXPECT_EQ(placed[4].drop, Drop::none);
    // 8388609 is 8388608 + 1. The high bit keeps the item hanging like the 128 above, and the low
    // bit must still count when the file is chosen.
    EXPECT_EQ(placed[5].drop, Drop::none);
    EXPECT_EQ(placed[5].file, "maps/b_batt1.bsp");
}

// Before a monster starts it shows the map's frame key, or 0: no stand or
// walk function has run.
TEST(EntityPlacement, MonstersBeforeTheyStart) {
    const struct {
        KeyValues entity;
        // The two differ when the stand function picks its own frame: a dog with frame 3 shows 3
        // at first and 69 once it stands. A soldier with frame 12 goes from 12 to 0, but without
        // the key both would be 0, so -1 is expected.
        int32_t frame, spawnFrame;
    } cases[] = {
        {{{"classname", "monster_dog"}}, 69, 0},
        {{{"classname", "monster_dog"}, {"frame", "3"}}, 69, 3},
        {{{"classname", "monster_army"}}, 0, -1},
        {{{"classname", "monster_army"}, {"frame", "12"}}, 0, 12},
        {{{"classname", "item_armor1"}}, 0, -1},
    };
    for (const auto& c : cases) {
        const Shown s = shown(c.entity);
        ASSERT_TRUE(s.drawn) << c.entity[0].second;
        EXPECT_EQ(s.placement.frame, c.frame) << c.entity[0].second;
        EXPECT_EQ(s.placement.spawnFrame, c.spawnFrame) << c.entity[0].second;
    }
}

}  // namespace

}  // namespace levelray
