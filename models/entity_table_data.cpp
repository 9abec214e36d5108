#include "models/entity_table.h"

namespace levelray {

// Which model each point entity shows just after the level loads, as the
// game's QuakeC sets it: tab-separated, a header line, then one row per case
// (classname, condition, model, frame, skin, drawing rule, QuakeC file).
// Rows of one classname are in priority order.

const char* const baseEntityModelText = R"(classname	condition	model	frame	skin	drawn	source
monster_army		progs/soldier.mdl	0	0		qcsrc/monsters/grunt.qc
monster_demon1		progs/demon.mdl	0	0		qcsrc/monsters/fiend.qc
monster_dog		progs/dog.mdl	69	0		qcsrc/monsters/rottweiler.qc
monster_enforcer		progs/enforcer.mdl	0	0		qcsrc/monsters/enforcer.qc
monster_fish		progs/fish.mdl	39	0		qcsrc/monsters/rotfish.qc
monster_hell_knight		progs/hknight.mdl	0	0		qcsrc/monsters/hellknight.qc
monster_knight		progs/knight.mdl	0	0		qcsrc/monsters/knight.qc
monster_ogre		progs/ogre.mdl	0	0		qcsrc/monsters/ogre.qc
monster_ogre_marksman		progs/ogre.mdl	0	0		qcsrc/monsters/ogre.qc
monster_oldone		progs/oldone.mdl	0	0		qcsrc/monsters/shub.qc
monster_shalrath		progs/shalrath.mdl	23	0		qcsrc/monsters/vore.qc
monster_shambler		progs/shambler.mdl	0	0		qcsrc/monsters/shambler.qc
monster_tarbaby		progs/tarbaby.mdl	0	0		qcsrc/monsters/spawn.qc
monster_wizard		progs/wizard.mdl	0	0		qcsrc/monsters/scrag.qc
monster_zombie	spawnflags&1	progs/zombie.mdl	192	0		qcsrc/monsters/zombie.qc
monster_zombie		progs/zombie.mdl	0	0		qcsrc/monsters/zombie.qc
item_health	spawnflags&1	maps/b_bh10.bsp	0	0		qcsrc/items.qc
item_health	spawnflags&2	maps/b_bh100.bsp	0	0		qcsrc/items.qc
item_health		maps/b_bh25.bsp	0	0		qcsrc/items.qc
item_armor1		progs/armor.mdl	0	0	rotate	qcsrc/items.qc
item_armor2		progs/armor.mdl	0	1	rotate	qcsrc/items.qc
item_armorInv		progs/armor.mdl	0	2	rotate	qcsrc/items.qc
weapon_supershotgun		progs/g_shot.mdl	0	0	rotate	qcsrc/items.qc
weapon_nailgun		progs/g_nail.mdl	0	0	rotate	qcsrc/items.qc
weapon_supernailgun		progs/g_nail2.mdl	0	0	rotate	qcsrc/items.qc
weapon_grenadelauncher		progs/g_rock.mdl	0	0	rotate	qcsrc/items.qc
weapon_rocketlauncher		progs/g_rock2.mdl	0	0	rotate	qcsrc/items.qc
weapon_lightning		progs/g_light.mdl	0	0	rotate	qcsrc/items.qc
item_shells	spawnflags&1	maps/b_shell1.bsp	0	0		qcsrc/items.qc
item_shells		maps/b_shell0.bsp	0	0		qcsrc/items.qc
item_spikes	spawnflags&1	maps/b_nail1.bsp	0	0		qcsrc/items.qc
item_spikes		maps/b_nail0.bsp	0	0		qcsrc/items.qc
item_rockets	spawnflags&1	maps/b_rock1.bsp	0	0		qcsrc/items.qc
item_rockets		maps/b_rock0.bsp	0	0		qcsrc/items.qc
item_cells	spawnflags&1	maps/b_batt1.bsp	0	0		qcsrc/items.qc
item_cells		maps/b_batt0.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&2 && spawnflags&8	maps/b_rock1.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&2	maps/b_rock0.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&4 && spawnflags&8	maps/b_nail1.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&4	maps/b_nail0.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&1 && spawnflags&8	maps/b_shell1.bsp	0	0		qcsrc/items.qc
item_weapon	spawnflags&1	maps/b_shell0.bsp	0	0		qcsrc/items.qc
item_key1	worldtype=0	progs/w_s_key.mdl	0	0	rotate	qcsrc/items.qc
item_key1	worldtype=1	progs/m_s_key.mdl	0	0	rotate	qcsrc/items.qc
item_key1	worldtype=2	progs/b_s_key.mdl	0	0	rotate	qcsrc/items.qc
item_key2	worldtype=0	progs/w_g_key.mdl	0	0	rotate	qcsrc/items.qc
item_key2	worldtype=1	progs/m_g_key.mdl	0	0	rotate	qcsrc/items.qc
item_key2	worldtype=2	progs/b_g_key.mdl	0	0	rotate	qcsrc/items.qc
item_sigil	spawnflags&8	progs/end4.mdl	0	0	rotate	qcsrc/items.qc
item_sigil	spawnflags&4	progs/end3.mdl	0	0	rotate	qcsrc/items.qc
item_sigil	spawnflags&2	progs/end2.mdl	0	0	rotate	qcsrc/items.qc
item_sigil	spawnflags&1	progs/end1.mdl	0	0	rotate	qcsrc/items.qc
item_artifact_envirosuit		progs/suit.mdl	0	0	rotate	qcsrc/items.qc
item_artifact_invisibility		progs/invisibl.mdl	0	0	rotate	qcsrc/items.qc
item_artifact_invulnerability		progs/invulner.mdl	0	0	rotate	qcsrc/items.qc
item_artifact_super_damage		progs/quaddama.mdl	0	0	rotate	qcsrc/items.qc
light_flame_large_yellow		progs/flame2.mdl	1	0	fullbright	qcsrc/misc.qc
light_flame_small_white		progs/flame2.mdl	0	0	fullbright	qcsrc/misc.qc
light_flame_small_yellow		progs/flame2.mdl	0	0	fullbright	qcsrc/misc.qc
light_globe		progs/s_light.spr	0	0	fullbright	qcsrc/misc.qc
light_torch_small_walltorch		progs/flame.mdl	0	0	fullbright	qcsrc/misc.qc
misc_explobox		maps/b_explob.bsp	0	0		qcsrc/misc.qc
misc_explobox2		maps/b_exbox2.bsp	0	0		qcsrc/misc.qc
misc_teleporttrain		progs/teleport.mdl	0	0		qcsrc/plats.qc
viewthing		progs/player.mdl	0	0		qcsrc/misc.qc
)";

// The rows of the popular mod progs_dump 3.0.0 for classnames it adds or
// draws differently.
const char* const modEntityModelText = R"(classname	condition	model	frame	skin	drawn	source
gib_head_army		progs/h_guard.mdl	0	0		qc/dtmisc.qc
gib_head_demon		progs/h_demon.mdl	0	0		qc/dtmisc.qc
gib_head_dog		progs/h_dog.mdl	0	0		qc/dtmisc.qc
gib_head_enforcer		progs/h_mega.mdl	0	0		qc/dtmisc.qc
gib_head_hell_knight		progs/h_hellkn.mdl	0	0		qc/dtmisc.qc
gib_head_knight		progs/h_knight.mdl	0	0		qc/dtmisc.qc
gib_head_ogre		progs/h_ogre.mdl	0	0		qc/dtmisc.qc
gib_head_player		progs/h_player.mdl	0	0		qc/dtmisc.qc
gib_head_shalrath		progs/h_shal.mdl	0	0		qc/dtmisc.qc
gib_head_shambler		progs/h_shams.mdl	0	0		qc/dtmisc.qc
gib_head_wizard		progs/h_wizard.mdl	0	0		qc/dtmisc.qc
gib_misc_1		progs/gib1.mdl	0	0		qc/dtmisc.qc
gib_misc_2		progs/gib2.mdl	0	0		qc/dtmisc.qc
gib_misc_3		progs/gib3.mdl	0	0		qc/dtmisc.qc
monster_dead_army	spawnflags&2	progs/soldier.mdl	17	0		qc/soldier.qc
monster_dead_army		progs/soldier.mdl	28	0		qc/soldier.qc
monster_dead_demon		progs/demon.mdl	53	0		qc/demon.qc
monster_dead_dog		progs/dog.mdl	15	0		qc/dog.qc
monster_dead_enforcer	spawnflags&2	progs/enforcer.mdl	65	0		qc/enforcer.qc
monster_dead_enforcer		progs/enforcer.mdl	54	0		qc/enforcer.qc
monster_dead_hell_knight	spawnflags&2	progs/hknight.mdl	62	0		qc/hknight.qc
monster_dead_hell_knight		progs/hknight.mdl	53	0		qc/hknight.qc
monster_dead_knight	spawnflags&2	progs/knight.mdl	85	0		qc/knight.qc
monster_dead_knight		progs/knight.mdl	96	0		qc/knight.qc
monster_dead_ogre	spawnflags&2	progs/ogre.mdl	125	0		qc/ogre.qc
monster_dead_ogre		progs/ogre.mdl	135	0		qc/ogre.qc
monster_dead_shalrath		progs/shalrath.mdl	22	0		qc/shalrath.qc
monster_dead_shambler		progs/shambler.mdl	93	0		qc/shambler.qc
monster_dead_wizard		progs/wizard.mdl	53	0		qc/wizard.qc
player_dead_axe		progs/player.mdl	49	0		qc/player.qc
player_dead_face_down		progs/player.mdl	83	0		qc/player.qc
player_dead_on_side		progs/player.mdl	102	0		qc/player.qc
item_armor_shard		progs/armshr.mdl	0	0	rotate	qc/items.qc
item_health_vial		progs/h_mdls/pd_vial.mdl	0	0	rotate	qc/items.qc
item_backpack		progs/pd_bpack.mdl	0	0	rotate	qc/items.qc
item_key_custom		key:mdl	0	key:skin	rotate	qc/items.qc
weapon_shotgun		progs/g_shotgu.mdl	0	0	rotate	qc/items.qc
weapon_axe		progs/g_axe.mdl	0	0		qc/items.qc
light_candle		progs/candle.mdl	0	0		qc/misc.qc
light_sprite_flame		progs/s_flame.spr	0	0	fullbright	qc/lights.qc
misc_model		key:mdl	key:frame	key:skin		qc/misc_model.qc
misc_modeltrain		key:mdl	key:first_frame	key:skin		qc/plats.qc
misc_bob		key:mdl	key:frame	key:skin		qc/func_bob.qc
monster_oldone2		progs/oldone.mdl	0	0		qc/oldone2.qc
monster_zombie	spawnflags&1	progs/zombie.mdl	192	0		qc/zombie.qc
monster_zombie	spawnflags&4	progs/zombie.mdl	192	0		qc/zombie.qc
monster_zombie	spawnflags&16	progs/zombie.mdl	172	0		qc/zombie.qc
monster_zombie		progs/zombie.mdl	0	0		qc/zombie.qc
misc_teleporttrain	spawnflags&8	progs/s_null.spr	0	0		qc/plats.qc
misc_teleporttrain		progs/teleport.mdl	0	0		qc/plats.qc
item_health	spawnflags&1 && world.style!=0	progs/h_mdls/m_h15.mdl	0	0		qc/items.qc
item_health	spawnflags&1	maps/b_bh10.bsp	0	0		qc/items.qc
item_health	spawnflags&2 && world.style!=0	progs/h_mdls/m_h100.mdl	0	0		qc/items.qc
item_health	spawnflags&2	maps/b_bh100.bsp	0	0		qc/items.qc
item_health	world.style!=0	progs/h_mdls/m_h25.mdl	0	0		qc/items.qc
item_health		maps/b_bh25.bsp	0	0		qc/items.qc
item_shells	spawnflags&1 && world.style!=0	progs/a_mdls/m_shell2.mdl	0	0		qc/items.qc
item_shells	spawnflags&1	maps/b_shell1.bsp	0	0		qc/items.qc
item_shells	world.style!=0	progs/a_mdls/m_shell1.mdl	0	0		qc/items.qc
item_shells		maps/b_shell0.bsp	0	0		qc/items.qc
item_spikes	spawnflags&1 && world.style!=0	progs/a_mdls/m_nails2.mdl	0	0		qc/items.qc
item_spikes	spawnflags&1	maps/b_nail1.bsp	0	0		qc/items.qc
item_spikes	world.style!=0	progs/a_mdls/m_nails1.mdl	0	0		qc/items.qc
item_spikes		maps/b_nail0.bsp	0	0		qc/items.qc
item_rockets	spawnflags&1 && world.style!=0	progs/a_mdls/m_rock2.mdl	0	0		qc/items.qc
item_rockets	spawnflags&1	maps/b_rock1.bsp	0	0		qc/items.qc
item_rockets	world.style!=0	progs/a_mdls/m_rock1.mdl	0	0		qc/items.qc
item_rockets		maps/b_rock0.bsp	0	0		qc/items.qc
item_cells	spawnflags&1 && world.style!=0	progs/a_mdls/m_cells2.mdl	0	0		qc/items.qc
item_cells	spawnflags&1	maps/b_batt1.bsp	0	0		qc/items.qc
item_cells	world.style!=0	progs/a_mdls/m_cells2.mdl	0	0		qc/items.qc
item_cells		maps/b_batt0.bsp	0	0		qc/items.qc
)";

}  // namespace levelray
