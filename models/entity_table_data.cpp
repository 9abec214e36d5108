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

// The rows of mission pack Scourge of Armagon (hipnotic) for classnames it adds or draws
// differently. Of the classnames the base table has, only the base rows
// are read (the mission pack is not told apart from the base game).
// Every classname not listed here uses the base table entity-models.tsv: same columns, same rules for picking a row.
// Source: id-Software/quake-rerelease-qc commit 7bcbd29 (2022-08-18), folder quakec_hipnotic/, only the files its progs.src compiles.
// Frame indices count the $frame names of the source file from 0, as in the base table.
// drawn=rotate comes from the $flags 8 lines in quakec_hipnotic/hipmodel.qc (the pack's model build script, not compiled).
// The pack's own .mdl/.spr files were not available, so frame counts, skin counts and header flags were not checked.
// New condition term: has:KEY = the entity has a non-empty KEY key.
// monster_armagon is two entities: the row is the legs; a second entity without a classname draws progs/armabody.mdl
// at the legs' origin, angles and frame once the monster starts (until then it waits 64 units below the legs, frame 0).
const char* const hipnoticEntityModelText = R"(classname	condition	model	frame	skin	drawn	source
monster_armagon		progs/armalegs.mdl	64	0		quakec_hipnotic/hiparma.qc
monster_gremlin		progs/grem.mdl	0	0		quakec_hipnotic/hipgrem.qc
monster_scourge		progs/scor.mdl	0	0		quakec_hipnotic/hipscrge.qc
monster_decoy		progs/player.mdl	12	0		quakec_hipnotic/hipdecoy.qc
monster_spikemine		progs/demon.mdl	0	0		quakec_hipnotic/hipspike.qc
monster_zombie	spawnflags&1	progs/zombie.mdl	192	0		quakec_hipnotic/monsters/zombie.qc
monster_zombie	spawnflags&4	progs/zombie.mdl	172	0		quakec_hipnotic/monsters/zombie.qc
monster_zombie		progs/zombie.mdl	0	0		quakec_hipnotic/monsters/zombie.qc
trap_spike_mine		progs/spikmine.mdl	0	0		quakec_hipnotic/hipitems.qc
item_artifact_wetsuit		progs/wetsuit.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
item_artifact_empathy_shields		progs/empathy.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
item_hornofconjuring		progs/horn.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
weapon_mjolnir		progs/g_hammer.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
weapon_laser_gun		progs/g_laserg.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
weapon_proximity_gun		progs/g_prox.mdl	0	0	rotate	quakec_hipnotic/hipitems.qc
wallsprite	has:model	key:model	0	0		quakec_hipnotic/hipholes.qc
wallsprite		progs/s_blood1.spr	0	0	fullbright	quakec_hipnotic/hipholes.qc
)";

// The rows of mission pack Dissolution of Eternity (rogue) for classnames it adds or draws
// differently. Of the classnames the base table has, only the base rows
// are read (the mission pack is not told apart from the base game).
// Every classname not listed here uses the base table entity-models.tsv: same columns, same rules for picking a row.
// Source: id-Software/quake-rerelease-qc commit 7bcbd29 (2022-08-18), folder quakec_rogue/, only the files its progs.src compiles.
// Frame indices count the $frame names of the source file from 0, as in the base table.
// Condition terms as in the base table, plus has:KEY (the entity has a non-empty KEY key) and a leading ! that negates a term.
// frame key:frame|N = the entity's frame key if it is set and non-zero, otherwise N.
// model - = nothing is drawn: rogue has no spawn function for this classname, so the engine frees the entity.
// drawn is left empty for rogue's own models: their files were not available, so EF_ROTATE and frame/skin counts were not read.
// Random skins: monster_ogre with spawnflags 0 or 1 becomes a boss (skin 1) with chance 0.25 when skill > 0;
// monster_tarbaby without flag 2, 4 or 8 picks skin 0, 1 or 2 at random (weighted by skill). Rows give the non-random case.
const char* const rogueEntityModelText = R"(classname	condition	model	frame	skin	drawn	source
monster_dragon	has:targetname	progs/dragon.mdl	0	0		quakec_rogue/dragon.qc
monster_dragon		progs/dragon.mdl	1	0		quakec_rogue/dragon.qc
monster_eel		progs/eel2.mdl	0	0		quakec_rogue/eel.qc
monster_lava_man	!spawnflags&2	progs/lavaman.mdl	0	0		quakec_rogue/lavaman.qc
monster_morph	spawnflags&2 && !has:targetname	progs/morph_az.mdl	1	2		quakec_rogue/morph.qc
monster_morph	spawnflags&4 && !has:targetname	progs/morph_eg.mdl	1	2		quakec_rogue/morph.qc
monster_morph	spawnflags&8 && !has:targetname	progs/morph_gr.mdl	1	2		quakec_rogue/morph.qc
monster_mummy	spawnflags&2	progs/mummy.mdl	172	0		quakec_rogue/mummy.qc
monster_mummy		progs/mummy.mdl	0	0		quakec_rogue/mummy.qc
monster_super_wrath		progs/s_wrath.mdl	1	0		quakec_rogue/s_wrath.qc
monster_wrath		progs/wrath.mdl	1	0		quakec_rogue/wrath.qc
monster_sword		progs/sword.mdl	0	0		quakec_rogue/invis_sw.qc
monster_knight	spawnflags&2	progs/knight.mdl	key:frame|44	1		quakec_rogue/knight.qc
monster_knight		progs/knight.mdl	0	0		quakec_rogue/knight.qc
monster_hell_knight	spawnflags&2	progs/hknight.mdl	key:frame|73	1		quakec_rogue/hknight.qc
monster_hell_knight		progs/hknight.mdl	0	0		quakec_rogue/hknight.qc
monster_ogre	spawnflags&2	progs/ogre.mdl	0	1		quakec_rogue/ogre.qc
monster_ogre		progs/ogre.mdl	0	0		quakec_rogue/ogre.qc
monster_ogre_marksman		-	-	-		quakec_rogue/ogre.qc
monster_tarbaby	spawnflags&8	progs/tarbaby.mdl	0	2		quakec_rogue/tarbaby.qc
monster_tarbaby	spawnflags&4	progs/tarbaby.mdl	0	1		quakec_rogue/tarbaby.qc
monster_tarbaby		progs/tarbaby.mdl	0	0		quakec_rogue/tarbaby.qc
monster_zombie	spawnflags&1	progs/zombie.mdl	192	0		quakec_rogue/zombie.qc
monster_zombie	spawnflags&2	progs/zombie.mdl	172	0		quakec_rogue/zombie.qc
monster_zombie	spawnflags&8	progs/zombie.mdl	192	0		quakec_rogue/zombie.qc
monster_zombie		progs/zombie.mdl	0	0		quakec_rogue/zombie.qc
item_powerup_shield		progs/shield.mdl	0	0		quakec_rogue/newitems.qc
item_powerup_belt		progs/beltup.mdl	0	0		quakec_rogue/newitems.qc
item_lava_spikes	spawnflags&1	maps/b_lnail1.bsp	0	0		quakec_rogue/items.qc
item_lava_spikes		maps/b_lnail0.bsp	0	0		quakec_rogue/items.qc
item_multi_rockets	spawnflags&1	maps/b_mrock1.bsp	0	0		quakec_rogue/items.qc
item_multi_rockets		maps/b_mrock0.bsp	0	0		quakec_rogue/items.qc
item_plasma	spawnflags&1	maps/b_plas1.bsp	0	0		quakec_rogue/items.qc
item_plasma		maps/b_plas0.bsp	0	0		quakec_rogue/items.qc
item_time_core		progs/timecore.mdl	0	0		quakec_rogue/timemach.qc
item_time_machine		progs/timemach.mdl	0	0		quakec_rogue/timemach.qc
light_lantern		progs/lantern.mdl	0	0		quakec_rogue/newmisc.qc
light_candle		progs/candle.mdl	0	0		quakec_rogue/newmisc.qc
buzzsaw		progs/buzzsaw.mdl	0	0		quakec_rogue/buzzsaw.qc
pendulum		progs/pendulum.mdl	0	0		quakec_rogue/pendulum.qc
)";

}  // namespace levelray
