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
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\tsparkle&1\tprogs/x.mdl\t0\t0\t\tx.qc\n").error, "");
    EXPECT_NE(parseEntityModelTable("head\nmonster_x\t\tprogs/x.mdl\tzero\t0\t\tx.qc\n").error, "");
}

}  // namespace

}  // namespace levelray
