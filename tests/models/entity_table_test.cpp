/*
 * Checks how tab-separated text becomes rows that pick a model for an entity. Parsing skips the
 * header line and comments, and reports trouble through an error string that is empty on success.
 * One shared table joins the base game's rows with those of the mod and the mission packs, and a
 * lookup weighs an entity's facts against the rows of its class.
 */
#include <gtest/gtest.h>

#include "models/entity_table.h"

namespace levelray {

namespace {

TEST(EntityModelTable, TheCompiledTablesParse) {
    const EntityModelTable base = parseEntityModelTable(baseEntityModelText);
    const EntityModelTable mod = parseEntityModelTable(modEntityModelText);
    EXPECT_EQ(base.error, "");
    EXPECT_EQ(mod.error, "");
    EXPECT_EQ(base.rows.size(), 65u);
    EXPECT_EQ(mod.rows.size(), 72u);
    const EntityModelTable& joined = entityModelTable();
    EXPECT_EQ(joined.error, "");
    // The mod's rows join for its own classnames only: monster_zombie keeps the base game's two.
    size_t zombies = 0, shards = 0;
    for (const EntityModelRow& row : joined.rows) {
        zombies += row.classname == "monster_zombie";
        shards += row.classname == "item_armor_shard";
    }
    EXPECT_EQ(zombies, 2u);
    EXPECT_EQ(shards, 1u);
    // Both lines have all seven fields, so a single bad value is to blame: the unknown term
    // sparkle here, the word zero as a frame below.
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\tsparkle&1\tprogs/x.mdl\t0\t0\t\tx.qc\n").error, "");
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\t\tprogs/x.mdl\tzero\t0\t\tx.qc\n").error, "");
}

TEST(EntityModelTable, TheMissionPacksJoinForTheirOwnClassnames) {
    const EntityModelTable hipnotic = parseEntityModelTable(hipnoticEntityModelText);
    const EntityModelTable rogue = parseEntityModelTable(rogueEntityModelText);
    EXPECT_EQ(hipnotic.error, "");
    EXPECT_EQ(rogue.error, "");
    EXPECT_EQ(hipnotic.rows.size(), 17u);
    EXPECT_EQ(rogue.rows.size(), 40u);
    const EntityModelTable& joined = entityModelTable();
    for (const char* known : {"monster_eel", "monster_wrath", "buzzsaw", "monster_gremlin", "wallsprite"})
        EXPECT_EQ(joined.byClass.count(known), 1u) << known;
    // The base game's rows stay for its classnames; progs_dump's light_candle before rogue's.
    EXPECT_EQ(joined.byClass.at("monster_zombie").size(), 2u);
    EXPECT_EQ(joined.byClass.at("monster_knight").size(), 1u);
    EXPECT_EQ(joined.byClass.at("light_candle").size(), 1u);
}

TEST(EntityModelTable, KeyTermsNegationFramesWithAFallbackAndRowsOfNothing) {
    const EntityModelTable table = parseEntityModelTable(
        "# a comment before the header\n"
        "classname\tcondition\tmodel\tframe\tskin\tdrawn\tsource\n"
        "# and one among the rows\n"
        "monster_a\tspawnflags&2 && !has:targetname\tprogs/a.mdl\tkey:frame|44\t2\t\ta.qc\n"
        "monster_a\t!spawnflags&2\tprogs/b.mdl\t1\t0\t\ta.qc\n"
        "monster_c\t\t-\t-\t-\t\tc.qc\n");
    ASSERT_EQ(table.error, "");
    ASSERT_EQ(table.rows.size(), 3u);
    const EntityModelRow& a = table.rows[0];
    // key:frame|44 splits at the bar into the entity key to read and the number to fall back on.
    EXPECT_EQ(a.frameKey, "frame");
    EXPECT_EQ(a.frameFallback, 44);
    ASSERT_EQ(a.condition.size(), 2u);
    EXPECT_EQ(a.condition[1].kind, EntityModelRow::Term::Kind::hasKey);
    EXPECT_TRUE(a.condition[1].negated);
    EXPECT_EQ(table.rows[2].model, "");

    EntityFacts facts;
    facts.spawnflags = 2;
    // Flag 2 is set and there is no targetname, so row 0 holds; with flags 0 only the negated row
    // 1 does. The result points into table.rows, so the table must outlive it.
    EXPECT_EQ(findEntityModelRow(table, "monster_a", facts), &table.rows[0]);
    facts.spawnflags = 0;
    EXPECT_EQ(findEntityModelRow(table, "monster_a", facts), &table.rows[1]);
    // A row without a model is still found: the class is known to draw nothing.
    EXPECT_NE(findEntityModelRow(table, "monster_c", facts), nullptr);
    // One fault each: has: without a key, a bar with no number after it, and a dash for the model
    // while frame and skin hold 0.
    for (const char* bad : {"monster_x\thas:\tprogs/x.mdl\t0\t0\t\tx.qc", "monster_x\t\tprogs/x.mdl\tkey:frame|\t0\t\tx.qc",
                            "monster_x\t\t-\t0\t0\t\tx.qc"})
        EXPECT_NE(parseEntityModelTable((std::string("head\n") + bad + "\n").c_str()).error, "") << bad;
}

}  // namespace

}  // namespace levelray
