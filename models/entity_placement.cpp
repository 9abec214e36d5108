#include "models/entity_placement.h"

#include <algorithm>
#include <map>
#include <set>

#include "level/entities.h"
#include "models/entity_table.h"
#include "util/ascii.h"

namespace levelray {

namespace {

// The classes whose model progs_dump's "mdl_body" key replaces.
bool takesBodyKey(const std::string& c) {
    static const std::set<std::string> items = {
        "item_health",  "item_health_vial", "item_armor1",       "item_armor2", "item_armorInv",
        "item_armor_shard", "item_shells",  "item_spikes",       "item_rockets", "item_cells",
        "item_key1",    "item_key2",        "item_backpack",     "light_torch_small_walltorch",
        "misc_teleporttrain", "item_artifact_envirosuit", "item_artifact_invisibility",
        "item_artifact_invulnerability", "item_artifact_super_damage"};
    return util::startsWith(c, "monster_") || items.count(c) > 0;
}

bool isArmor(const std::string& c) { return c == "item_armor1" || c == "item_armor2" || c == "item_armorInv"; }

bool isItem(const std::string& c) { return util::startsWith(c, "item_") || util::startsWith(c, "weapon_"); }

// Walking monsters fall to the floor when they start; flying and swimming
// ones, Shub-Niggurath and progs_dump's dead bodies stay where they stand.
bool walks(const std::string& c) {
    return util::startsWith(c, "monster_") && !util::startsWith(c, "monster_dead_") && c != "monster_wizard" &&
           c != "monster_fish" && c != "monster_oldone" && c != "monster_oldone2";
}

// Hidden until something triggers them, so not there when the level loads.
bool hiddenAtStart(const std::string& c, int32_t spawnflags) {
    if (c == "monster_boss" || c == "monster_boss2") return true;
    if (util::startsWith(c, "monster_") && (spawnflags & 8)) return true;  // progs_dump: spawned by a trigger
    if (isItem(c) && (spawnflags & 64)) return true;
    return false;
}

// progs_dump: the worldspawn key that names the model of an item class in
// place of the game's, or nullptr.
const char* worldItemModelKey(const std::string& c, int32_t spawnflags) {
    const bool large = (spawnflags & 1) != 0;
    if (c == "item_health") return (spawnflags & 1) ? "h_15_mdl" : (spawnflags & 2) ? "h_mega_mdl" : "h_25_mdl";
    if (c == "item_health_vial") return "h_vial_mdl";
    if (c == "item_armor_shard") return "a_shr_mdl";
    if (c == "item_armor1") return "a_grn_mdl";
    if (c == "item_armor2") return "a_ylw_mdl";
    if (c == "item_armorInv") return "a_red_mdl";
    if (c == "item_shells") return large ? "s_lg_mdl" : "s_sm_mdl";
    if (c == "item_spikes") return large ? "n_lg_mdl" : "n_sm_mdl";
    if (c == "item_rockets") return large ? "r_lg_mdl" : "r_sm_mdl";
    if (c == "item_cells") return large ? "c_lg_mdl" : "c_sm_mdl";
    return nullptr;
}

// The first frame of the walk of a monster that starts on a patrol (its
// target a path_corner); -1 for the others.
int32_t patrolFrame(const std::string& c) {
    static const std::map<std::string, int32_t> walks = {
        {"monster_army", 90},      {"monster_demon1", 13},   {"monster_dog", 78},      {"monster_enforcer", 7},
        {"monster_fish", 39},      {"monster_hell_knight", 9}, {"monster_knight", 53}, {"monster_ogre", 9},
        {"monster_shalrath", 24},  {"monster_shambler", 17}, {"monster_tarbaby", 0},   {"monster_wizard", 0},
        {"monster_zombie", 15}};
    auto found = walks.find(c);
    return found == walks.end() ? -1 : found->second;
}

// What the level as a whole tells each entity's placement.
struct LevelFacts {
    explicit LevelFacts(const std::vector<Entity>& entities) : index(entities), worldspawn(index.worldspawn()) {
        if (worldspawn) {
            world.worldtype = worldspawn->keys().integer("worldtype", 0);
            world.worldStyle = worldspawn->keys().integer("style", 0) != 0;
        }
        for (const Entity& entity : entities) {
            if (entity.get(EntityKey::classname).value == "path_corner" && entity.has(EntityKey::targetname))
                pathCorners.insert(entity.get(EntityKey::targetname).value);
        }
    }

    const EntityIndex index;
    const Entity* worldspawn;
    EntityFacts world;                  // without the entity's own spawnflags
    std::set<std::string> pathCorners;  // their targetnames
};

// The file the entity shows: the row's, or the one its key names (misc_model's
// "mdl"), replaced by progs_dump's worldspawn keys for items and its own
// mdl_body; "" for none.
std::string modelFileOf(const EntityModelRow& row, const std::string& classname, const EntityKeys& keys,
                        int32_t spawnflags, const Entity* worldspawn) {
    std::string file = row.modelKey ? keys.text(row.model) : row.model;
    if (const char* key = worldItemModelKey(classname, spawnflags)) {
        if (worldspawn && !worldspawn->keys().text(key).empty()) file = worldspawn->keys().text(key);
    }
    if (takesBodyKey(classname) && !keys.text("mdl_body").empty()) file = keys.text("mdl_body");
    return file;
}

// The frame and skin: the row's, or the keys the row names; the entity's own
// frame and skin keys where the game reads them; a patrol's walk.
void setFrameAndSkin(EntityModelPlacement& p, const EntityModelRow& row, const Entity& entity, const EntityKeys& keys,
                     const std::set<std::string>& pathCorners) {
    const std::string& classname = p.classname;
    p.frame = row.frame;
    if (!row.frameKey.empty()) {
        p.frame = keys.integer(row.frameKey, 0);
        if (p.frame == 0 && row.frameFallback >= 0) {
            p.frame = row.frameFallback;
        } else if (p.frame == 0 && row.frameKey == "frame") {
            // misc_model: frame 0 means its first_frame.
            p.frame = keys.integer("first_frame", 0);
        }
    } else if (keys.has("frame") && !util::startsWith(classname, "monster_") &&
               classname != "light_flame_large_yellow") {
        p.frame = keys.integer("frame", 0);
    }
    p.skin = row.skinKey.empty() ? row.skin : keys.integer(row.skinKey, 0);
    if (row.skinKey.empty() && keys.has("skin")) {
        const int32_t skin = keys.integer("skin", 0);
        if (!isArmor(classname) || skin != 0) p.skin = skin;
    }
    // A monster on patrol has begun its walk once it has started.
    if (const int32_t walk = patrolFrame(classname); walk >= 0 && row.condition.empty()) {
        const std::string& target = entity.get(EntityKey::target).value;
        if (!target.empty() && pathCorners.count(target)) p.frame = walk;
    }
    // Until then it keeps the frame the map gives it.
    if (util::startsWith(classname, "monster_") && row.condition.empty() && row.frameKey.empty()) {
        const int32_t spawned = keys.integer("frame", 0);
        if (spawned != p.frame) p.spawnFrame = spawned;
    }
}

// Where the entity stands and how it is turned.
void setPose(EntityModelPlacement& p, const Entity& entity, const EntityKeys& keys, const EntityIndex& index) {
    p.origin = entity.get(EntityKey::origin).vector;
    Vec3 angles;
    if (keys.vector("angles", angles))
        p.angles = angles;
    else
        p.angles = Vec3(0.0f, entity.get(EntityKey::angle).number, 0.0f);
    if (p.classname == "misc_teleporttrain") {
        const std::string& target = entity.get(EntityKey::target).value;
        const Vec3* found = index.target(target);
        if (!target.empty() && found) p.origin = *found + Vec3(16, 16, 16);
    }
}

EntityModelPlacement::Drop dropOf(const std::string& classname, int32_t spawnflags) {
    using Drop = EntityModelPlacement::Drop;
    // progs_dump: suspended items (128) and those told not to drop (8388608) hang where they are.
    if (isItem(classname) && !(spawnflags & (128 | 8388608))) return Drop::item;
    if (classname == "misc_explobox" || classname == "misc_explobox2") return Drop::box;
    if (walks(classname)) return Drop::monster;
    return Drop::none;
}

// Keys, runes and the four powerups have a box from 24 below their origin,
// as every walking monster does; the other items stand on their origin.
float boxBelowOf(const std::string& c, EntityModelPlacement::Drop drop) {
    if (drop == EntityModelPlacement::Drop::monster) return 24.0f;
    if (drop != EntityModelPlacement::Drop::item) return 0.0f;
    const bool low = util::startsWith(c, "item_key") || c == "item_sigil" || c == "item_artifact_envirosuit" ||
                     c == "item_artifact_invisibility" || c == "item_artifact_invulnerability" ||
                     c == "item_artifact_super_damage";
    return low ? 24.0f : 0.0f;
}

// Point entities the game shows nothing of just after the level loads.
bool invisibleAtRest(const std::string& c) {
    static const std::set<std::string> classes = {
        "worldspawn",      "path_corner",    "light",          "light_fluoro",  "light_fluorospark",
        "misc_noisemaker", "trap_spikeshooter", "trap_shooter", "event_lightning", "misc_fireball",
        "air_bubbles",     "monster_boss",   "monster_boss2",  "noclass",       "viewthing"};
    static const char* const prefixes[] = {"trigger_", "info_", "ambient_", "func_", "target_", "path_"};
    for (const char* prefix : prefixes)
        if (util::startsWith(c, prefix)) return true;
    return classes.count(c) > 0;
}

// The kinds of class a player would see: monsters, items and weapons (mods
// name many helpers misc_ and light_ that show nothing: particle makers,
// shadow controls, the compiler's lights).
bool meantToBeSeen(const std::string& c) {
    static const char* const prefixes[] = {"monster_", "item_", "weapon_"};
    for (const char* prefix : prefixes)
        if (util::startsWith(c, prefix)) return true;
    return false;
}

}  // namespace

std::vector<std::pair<std::string, size_t>> entitiesWithoutModel(const std::vector<Entity>& entities) {
    const EntityModelTable& table = entityModelTable();
    std::map<std::string, size_t> counts;
    for (const Entity& entity : entities) {
        const std::string& classname = entity.get(EntityKey::classname).value;
        if (classname.empty() || table.byClass.count(classname) || invisibleAtRest(classname) ||
            !meantToBeSeen(classname))
            continue;
        // A brush entity is drawn from the level's own models.
        const std::string* model = entity.keys().find("model");
        if (model && !model->empty() && (*model)[0] == '*') continue;
        ++counts[classname];
    }
    std::vector<std::pair<std::string, size_t>> found(counts.begin(), counts.end());
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return found;
}

std::vector<EntityModelPlacement> placeEntityModels(const std::vector<Entity>& entities) {
    const EntityModelTable& table = entityModelTable();
    const LevelFacts level(entities);
    std::vector<EntityModelPlacement> placed;
    for (const Entity& entity : entities) {
        const std::string& classname = entity.get(EntityKey::classname).value;
        const EntityKeys keys = entity.keys();
        EntityFacts facts = level.world;
        facts.spawnflags = keys.integer("spawnflags", 0);
        facts.keys = &keys;
        // Not on normal skill (512), or not there until triggered.
        if ((facts.spawnflags & 512) || hiddenAtStart(classname, facts.spawnflags)) continue;
        const EntityModelRow* row = findEntityModelRow(table, classname, facts);
        if (!row) continue;

        EntityModelPlacement p;
        p.classname = classname;
        p.file = modelFileOf(*row, classname, keys, facts.spawnflags, level.worldspawn);
        if (p.file.empty()) continue;
        setFrameAndSkin(p, *row, entity, keys, level.pathCorners);
        setPose(p, entity, keys, level.index);
        p.fullbright = row->fullbright || p.file == "progs/flame.mdl" || p.file == "progs/flame2.mdl";
        p.drop = dropOf(classname, facts.spawnflags);
        p.boxBelow = boxBelowOf(classname, p.drop);
        placed.push_back(std::move(p));
    }
    return placed;
}

}  // namespace levelray
