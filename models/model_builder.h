#pragma once

// The models of a level's point entities added to its scene: alias model
// triangles, sprite billboards and the faces of brush-model files, each
// where it comes to rest and lit as the game lights it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry/scene.h"
#include "models/entity_placement.h"
#include "models/model_library.h"
#include "util/budgets.h"

namespace levelray {

// What adding the models to a scene left out.
struct EntityModelReport {
    int32_t drawn = 0;                  // entities drawn
    int32_t missingEntities = 0;        // entities whose file was not found
    std::vector<std::string> missing;   // those files, each once, in entity order
    std::vector<std::string> damaged;   // "PATH: REASON" of each damaged file, once
    int32_t fellOut = 0;                // items that found no floor
    bool pastBudget = false;            // models left out to keep the scene within its memory
};

// The model file of a name in the game folder ("progs/ogre.mdl").
using ModelFileOf = std::function<std::shared_ptr<const ModelFile>(const std::string&)>;

// What full lighting adds per polygon of a model beyond the scene's own
// record: its copy among the shadow casters (record, corners, edge planes)
// and its share of their hierarchy and of the light's set-up: 30,000
// shamblers on pd_ionous took 2.6 GB in full lighting against 1.3 GB in
// baked before this was charged, 1.2 GB since.
constexpr int64_t fullLightPolygonBytes =
    int64_t(sizeof(Polygon)) + 32 + 3 * int64_t(sizeof(Vec3) + sizeof(EdgePlane)) + 160;

// What the models may take: a record of its own, so that no time or count
// passes for a number of bytes.
struct ModelBudget {
    int64_t memoryBytes = sceneMemoryBudget;
    int64_t extraPolygonBytes = 0;
};

// Adds the models of `placements` to the scene as they are `time` seconds
// into the game (a level starts at 1): alias model triangles as polygons
// lit as the game lights a model, sprites as billboards. Items stand at
// their map origin until itemsDropAt, monsters until monstersDropAt, then
// where they fall; models with the rotate flag turn to yaw 100 time. Every
// model's textures and triangles are charged against the scene's memory
// budget `budget.memoryBytes`, each polygon with `extraPolygonBytes` more
// (what the render will add for it: fullLightPolygonBytes in full
// lighting); models past it are left out.
EntityModelReport addEntityModels(Scene& scene, const std::vector<EntityModelPlacement>& placements,
                                  const ModelFileOf& file, const ModelBudget& budget = ModelBudget(),
                                  double time = 1.0);

// The yaw of a spinning model at `time`: 100 time degrees cut to the
// game's 65536 steps of a turn (99.99756 at 1).
float spinningYaw(double time);

}  // namespace levelray
