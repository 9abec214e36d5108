#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "geometry/scene.h"
#include "models/model_library.h"
#include "files/file_source.h"

namespace levelray {

struct Entity;

// Adds the models of the level's point entities to its scene, unless the
// lighting or --no-models leaves them out; the lines that tell what was left
// out. The game folder is --game, else the level's own (gameFolderOf);
// `library` keeps the model files of the run.
std::vector<std::string> addLevelModels(Scene& scene, const std::vector<Entity>& entities, const FileRef& level,
                                        const Options& options, ModelLibrary& library);

}  // namespace levelray
