#pragma once

// The model files of a run: each read from the game folder's search path
// and decoded once, for every level of a batch.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "files/game_files.h"
#include "geometry/scene.h"
#include "models/alias_model.h"
#include "util/budgets.h"

namespace levelray {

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

// The memory of a scene's polygons and textures as the models' budgets count
// it: each record, its lists and an allocation's bookkeeping.
int64_t chargedSceneBytes(const Scene& scene);

}  // namespace levelray
