#include "app/scene_prep.h"

#include <cmath>
#include <cstdint>

#include "app/render_run.h"
#include "level/compiler_lights.h"
#include "level/light_lumps.h"
#include "level/texture.h"
#include "level/loader.h"
#include "level/viewpoints.h"

namespace levelray {

namespace {

// Far beyond any level's coordinates, and small enough that the box's
// size and the camera's reach stay finite.
constexpr float reachLimit = 1e15f;

bool usableBox(const Bounds3& box) {
    return !box.empty() && withinMagnitude(box.lower, reachLimit) && withinMagnitude(box.upper, reachLimit);
}

// The plan view of the level: its world model's box, or where that box is
// missing or damaged the box of its polygons, seen from straight above.
Camera overviewCamera(const Scene& scene, int32_t width, int32_t height) {
    Bounds3 box = scene.worldBox;
    if (!usableBox(box)) {
        box = Bounds3();
        for (const Polygon& polygon : scene.polygons)
            for (const Vec3& v : polygon.vertices)
                if (withinMagnitude(v, reachLimit)) box = unite(box, v);
        if (!usableBox(box)) box = Bounds3(Vec3(0, 0, 0), Vec3(0, 0, 0));
    }
    return Camera::planView(box, width, height);
}

}  // namespace

void showSceneAt(Scene& scene, const std::vector<Entity>& entities, const Options& options) {
    if (options.render.lighting == Lighting::traced) return;
    const double time = options.render.time;
    if (scene.baked) {
        auto lighting = std::make_shared<BakedLighting>(*scene.baked);
        showLightStylesAt(entities, time, *lighting);
        scene.baked = std::move(lighting);
    }
    animateTextures(scene, time);
}

void prepareScene(Scene& scene, const Options& options) {
    if (options.ambient) {
        scene.lights.ambient = *options.ambient;
        scene.levelLights = withAmbient(scene.levelLights, *options.ambient);
    }
    if (options.view) scene.cameras.assign(1, cameraAtSpot(spotFromMangle(options.view->origin, options.view->mangle)));
    // The loader always supplies a camera; an empty list still renders from
    // a default view rather than indexing past the end.
    if (scene.cameras.empty()) scene.cameras.push_back(Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)));
    if (options.fov) {
        for (Camera& camera : scene.cameras) setFieldOfView(camera, *options.fov);
    }
    // Baked and full pictures are framed and rolled as the game frames its view.
    if (options.render.lighting == Lighting::traced) {
        fitCamerasToImage(scene.cameras, options.render.width, options.render.height);
    } else {
        for (Camera& camera : scene.cameras) {
            fitCameraAsGame(camera, options.render.width, options.render.height);
            rollCamera(camera);
        }
    }
    // Fitted to the picture's shape already.
    if (options.overview) scene.cameras.push_back(overviewCamera(scene, options.render.width, options.render.height));
}

std::vector<ChosenCamera> chosenCameras(const Scene& scene, const Options& options, bool viewpoint) {
    std::vector<ChosenCamera> chosen;
    const size_t own = scene.cameras.size() - (options.overview ? 1 : 0);
    if (options.overview && (!options.allCameras || !viewpoint)) {
        chosen.push_back({own, overviewCameraName});
    } else if (options.allCameras) {
        for (size_t c = 0; c < own; ++c) chosen.push_back({c, std::to_string(c)});
        if (options.overview) chosen.push_back({own, overviewCameraName});
    } else {
        const size_t c = chooseCamera(options.camera, own);
        chosen.push_back({c, std::to_string(c)});
    }
    return chosen;
}

}  // namespace levelray
