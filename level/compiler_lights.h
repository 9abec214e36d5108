#pragma once

#include <memory>
#include <string>
#include <vector>

#include "light/sources.h"

namespace levelray {

struct Entity;

// The lights of a level as its light compiler reads them from the entities:
// every entity whose classname begins with "light", and the worldspawn's
// light keys. `textureNames` (by directory index, "" for a missing texture)
// resolve the `_surface` templates. Keys are matched with or without a
// leading underscore.
LevelLights readLevelLights(const std::vector<Entity>& entities, const std::vector<std::string>& textureNames);

// The scene's light description with its minimum light replaced by the
// command line's ambient level (a light factor, so 255 times it).
std::shared_ptr<const LevelLights> withAmbient(const std::shared_ptr<const LevelLights>& lights, float ambient);

}  // namespace levelray
