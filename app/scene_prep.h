#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/options.h"
#include "geometry/scene.h"

namespace levelray {

struct Entity;

// In baked and full lighting, a loaded level as the game shows it at
// --time: its light styles and animated textures at that moment. Runs
// before the models are added, whose light the styles move. Traced
// pictures do not depend on the time.
void showSceneAt(Scene& scene, const std::vector<Entity>& entities, const Options& options);

// A loaded level made ready for its pictures: --ambient in place of the
// level's own ambient level, --view in place of its cameras, --fov for every
// camera; then every camera is fitted to the picture, the one place where
// that happens. --overview then adds the plan view as the last camera.
void prepareScene(Scene& scene, const Options& options);

struct Entity;

// The compile settings the full light of a loaded level takes, as
// --light-settings asks: the level's own keys, or the given keys in place
// of them. Returns the lines to print about them.
std::vector<std::string> settleLightSettings(Scene& scene, const std::vector<Entity>& entities,
                                             const std::string& shown, const Options& options);

// Full light's own light at --time: each styled light entity scaled by its
// style's value then, against the steady style's. Runs after the settings
// are read, which fit the lightmaps of the lights at rest.
void showFullLightAt(Scene& scene, const std::vector<Entity>& entities, const Options& options);

// What full lighting's budgets leave out of the scene's light, one line each
// ("Soft shadows left out: ..."); none in the other lightings.
std::vector<std::string> fullLightNotes(const Scene& scene, const Options& options, const std::string& level);

// A camera a run renders and its text for {camera}.
struct ChosenCamera {
    size_t index;
    std::string name;
};

// The cameras of a scene that prepareScene prepared, in the order they are
// rendered. `viewpoint`: the level has a camera of its own (or --view).
std::vector<ChosenCamera> chosenCameras(const Scene& scene, const Options& options, bool viewpoint);

}  // namespace levelray
