#pragma once

// Which of a level's point entities show a model once the level has loaded,
// and where they stand.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

struct Entity;

// One entity's model as the level places it, before it is dropped.
struct EntityModelPlacement {
    std::string classname;
    std::string file;  // in the game folder: "progs/ogre.mdl"
    Vec3 origin;
    Vec3 angles;  // pitch, yaw, roll in degrees
    int32_t frame = 0;
    // The frame before the monster starts (at monstersDropAt): its map frame
    // key, or 0, as no stand or walk function has run yet; -1 when it
    // shows `frame` from the start.
    int32_t spawnFrame = -1;
    int32_t skin = 0;
    bool fullbright = false;  // drawn without the level's light
    enum class Drop {
        none,     // stays where it stands
        monster,  // raised 1 unit, its box (24 units below its origin) dropped to the floor
        item,     // raised 6 units and dropped; removed when no floor is found
        box,      // raised 2 units and dropped; removed when no floor is found
    } drop = Drop::none;
    // How far below the origin the box its spawn function sets reaches: a
    // dropped entity's origin comes to rest this high above the floor (24
    // for monsters, keys, runes and powerups, 0 for the other items).
    float boxBelow = 0.0f;
};

// The moments of the game's timeline (a level spawns at 1.0): items are
// raised and dropped at their first think (0.3 s after spawn in progs_dump,
// 0.2 s in the base game), monsters when they start (at random 0.1 to 0.6 s
// after spawn, all of them by 1.6).
constexpr double itemsDropAt = 1.3;
constexpr double monstersDropAt = 1.6;

// The entities that show a model, as the game keeps them for one player on
// normal skill: the first row of the model table whose condition holds,
// the entity's own mdl_body, mdl, skin and frame keys where the game reads
// them; entities left out on normal skill and those hidden until triggered
// are not listed.
std::vector<EntityModelPlacement> placeEntityModels(const std::vector<Entity>& entities);

// The classes of point entities a player would see (monsters, items,
// weapons) that no row of the model table names, with how
// many entities each has; most first, then by name.
std::vector<std::pair<std::string, size_t>> entitiesWithoutModel(const std::vector<Entity>& entities);

}  // namespace levelray
