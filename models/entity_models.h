#pragma once

// The level's point entities as the game shows them once the level has
// loaded: which entities show a model, where they stand, and their
// triangles and sprites added to the scene.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geometry/scene.h"
#include "models/alias_model.h"
#include "files/game_files.h"
#include "util/budgets.h"

namespace levelray {

struct Entity;

// One entity's model as the level places it, before it is dropped.
struct EntityModelPlacement {
    std::string classname;
    std::string file;  // in the game folder: "progs/ogre.mdl"
    Vec3 origin;
    Vec3 angles;  // pitch, yaw, roll in degrees
    int32_t frame = 0;
    int32_t skin = 0;
    bool fullbright = false;  // drawn without the level's light
    enum class Drop {
        none,     // stays where it stands
        monster,  // raised 1 unit, its box (24 units below its origin) dropped to the floor
        item,     // raised 6 units and dropped; removed when no floor is found
        box,      // raised 2 units and dropped; removed when no floor is found
    } drop = Drop::none;
};

// The entities that show a model, as the game keeps them for one player on
// normal skill: the first row of the model table whose condition holds,
// the entity's own mdl_body, mdl, skin and frame keys where the game reads
// them; entities left out on normal skill and those hidden until triggered
// are not listed.
std::vector<EntityModelPlacement> placeEntityModels(const std::vector<Entity>& entities);

// Where a falling entity comes to rest: `origin` moved down until its box
// bottom (lift below the origin) touches the first solid face facing up
// below it, at most 256 units down; false when there is none.
bool dropToFloor(const Scene& scene, Vec3& origin, float lift);

// The light level (0-255 a channel, styles summed as baked lighting sums
// them) of the first lit face below `point`, as the game lights a model:
// 255 a channel for a level compiled without light, 0 over nothing.
Vec3 lightLevelBelow(const Scene& scene, const Vec3& point);

// A model file as read, or why it cannot be used.
struct ModelFile {
    enum class State { missing, damaged, alias, sprite, brush } state = State::missing;
    std::string shown;   // its path in messages
    std::string reason;  // damaged: what is wrong
    AliasModel alias;
    SpriteModel sprite;
    Scene brush;  // a level file of its own (maps/b_*.bsp): its faces, textures and lightmaps
    int64_t bytes = 0;  // memory it holds
};

// The model files of one run, each read and decoded once; the levels of a
// batch share them. All of them together stay within `memoryBytes`.
class ModelLibrary {
public:
    explicit ModelLibrary(int64_t memoryBytes = sceneMemoryBudget) : budget_(memoryBytes) {}
    // File `name` ("progs/ogre.mdl") in the search path of the game folder `game`.
    std::shared_ptr<const ModelFile> get(const std::string& game, const std::string& name);
    // The search path of a game folder, made once.
    const GameFiles& gameFiles(const std::string& game);

private:
    int64_t budget_;
    int64_t used_ = 0;
    std::map<std::string, std::unique_ptr<GameFiles>> games_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const ModelFile>> files_;
};

// What adding the models to a scene left out.
struct EntityModelReport {
    int32_t drawn = 0;                  // entities drawn
    int32_t missingEntities = 0;        // entities whose file was not found
    std::vector<std::string> missing;   // those files, each once, in entity order
    std::vector<std::string> damaged;   // "PATH: REASON" of each damaged file, once
    int32_t fellOut = 0;                // items that found no floor
    bool pastBudget = false;            // models left out to keep the scene within its memory
};

// Adds the models of `placements` to the scene: alias model triangles as
// polygons lit as the game lights a model, sprites as billboards. Every
// model's textures and triangles are charged against the scene's memory
// budget `memoryBytes`; models past it are left out.
EntityModelReport addEntityModels(Scene& scene, const std::vector<EntityModelPlacement>& placements,
                                  const std::function<std::shared_ptr<const ModelFile>(const std::string&)>& file,
                                  int64_t memoryBytes = sceneMemoryBudget);

}  // namespace levelray
