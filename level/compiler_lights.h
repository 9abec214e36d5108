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

// The light keys of a brush entity that apply to its faces alone: `_minlight`
// (colour `_minlight_color` or `_mincolor`, white without) and `_dirt -1`.
// False when it has none that change its light (`_dirt 0` and `_dirt 1`
// follow the world's).
bool readModelLight(const Entity& entity, ModelLight& out);

// One worldspawn key and its value, as the light compiler's command line
// gives it: it replaces the level's key of that name, spelt with or
// without the leading underscore.
struct WorldKey {
    std::string key;
    std::string value;
};
using WorldKeys = std::vector<WorldKey>;

// readLevelLights with `keys` in place of the worldspawn's keys of the same
// names.
LevelLights readLevelLights(const std::vector<Entity>& entities, const std::vector<std::string>& textureNames,
                            const WorldKeys& keys);

// Reads "KEY VALUE KEY VALUE ..." (colours and angles take three numbers)
// into `keys`; returns what is wrong with the text, naming the key, the
// value and what is accepted, or "" when it is accepted. `flag` names the
// option in the message.
std::string readWorldKeys(const std::string& text, const std::string& flag, WorldKeys& keys);

// The same lights read again with `keys`: the entities are the level's own.
std::shared_ptr<const LevelLights> withWorldKeys(const std::shared_ptr<const LevelLights>& lights,
                                                 const std::vector<Entity>& entities, const WorldKeys& keys);

// The scene's light description with its minimum light replaced by the
// command line's ambient level (a light factor, so 255 times it).
std::shared_ptr<const LevelLights> withAmbient(const std::shared_ptr<const LevelLights>& lights, float ambient);

}  // namespace levelray
