/*
 * Brings a loaded Scene to the state its pictures are rendered from, and says which of its cameras
 * to render. The functions share nothing but the Scene and the Options: the light functions put
 * changed lights in place of the old ones, prepareScene rebuilds the camera list, and
 * chosenCameras reads that list by position. It counts on the plan view being last, so it needs
 * the same Options that prepareScene got. The light settings are settled before showFullLightAt
 * scales styled lights, since the estimate reads those lights.
 */
#include "app/scene_prep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "app/render_run.h"
#include "geometry/cull.h"
#include "geometry/game_clock.h"
#include "level/compiler_lights.h"
#include "light/estimate.h"
#include "level/light_lumps.h"
#include "level/texture.h"
#include "level/loader.h"
#include "level/viewpoints.h"
#include "light/setup.h"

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
        // The damaged box is dropped first, as unite would otherwise carry its bad corners into
        // the new one. Vertices beyond the limit are passed over one by one, so a single stray
        // vertex does not cost its polygon the rest.
        box = Bounds3();
        for (const Polygon& polygon : scene.polygons)
            for (const Vec3& v : polygon.vertices)
                if (withinMagnitude(v, reachLimit)) box = unite(box, v);
        // With no vertex within the limit the box is still empty; a box of no size at the origin
        // stands in, so planView gets finite corners in every case.
        if (!usableBox(box)) box = Bounds3(Vec3(0, 0, 0), Vec3(0, 0, 0));
    }
    return Camera::planView(box, width, height);
}

}  // namespace

namespace {

// A number as the note and the keys show it: at most two decimals.
std::string shortNumber(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", double(v));
    // Trailing zeros go first, then a point left bare: 0.5 gives "0.50" and then "0.5", 2 gives
    // "2.00", "2." and then "2". The point stops the loop, so 100 keeps its own zeros. Anything
    // positive below 0.005 comes out as "0".
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The world keys that stand for the settings read, and the note's words for them.
WorldKeys keysOfEstimate(const EstimatedSettings& e, std::string& words) {
    // A uniform estimate is answered with these fixed keys alone; the other fields of the estimate
    // are not looked at.
    if (e.uniform) {
        words = "occlusion only against minlight 255 (-dirtdebug)";
        return {{"_minlight", "255"}, {"_minlight_dirt", "1"}, {"_range", "0.5"}, {"_bounce", "0"}};
    }
    const bool bounce = e.bounceScale > 0.0f;
    words = bounce ? "bounce 1 x" + shortNumber(e.bounceScale) : std::string("no bounce");
    words += ", range " + shortNumber(e.range);
    // From here the words name only what differs from 0, 0.5, 1 or off, while the keys below carry
    // these values regardless. An estimate of range 0.5 with everything else at rest reads "no
    // bounce, range 0.5".
    if (e.minlight > 0.0f) words += ", minlight " + shortNumber(e.minlight);
    if (e.angleScale != 0.5f) words += ", anglescale " + shortNumber(e.angleScale);
    if (e.gamma != 1.0f) words += ", gamma " + shortNumber(e.gamma);
    if (e.dirt) words += ", dirt";
    if (e.bounceStyled) words += ", styled lights bounce";
    // Values that are off are written out too, such as "_dirt" "0", so that a level's own key for
    // them does not stand. Without a bounce the scale is given as 1 and "_bounce" "0" does the
    // switching off. The numbers are the rounded ones of the note, so an estimate of 0.333 is
    // applied as 0.33.
    WorldKeys keys = {{"_range", shortNumber(e.range)},
                      {"_bounce", bounce ? "1" : "0"},
                      {"_bouncescale", shortNumber(bounce ? e.bounceScale : 1.0f)},
                      {"_minlight", shortNumber(e.minlight)},
                      {"_minlight_dirt", "0"},
                      {"_anglescale", shortNumber(e.angleScale)},
                      {"_dirt", e.dirt ? "1" : "0"},
                      {"_gamma", shortNumber(e.gamma)}};
    // Without styled lightmaps to tell, the level's own key stands.
    if (e.styledLuxels > 0) keys.push_back({"_bouncestyled", e.bounceStyled ? "1" : "0"});
    return keys;
}

}  // namespace

std::vector<std::string> settleLightSettings(Scene& scene, const std::vector<Entity>& entities,
                                             const std::string& shown, const Options& options) {
    const LightSettings& settings = options.lightSettings;
    if (settings.source == LightSettings::Source::keys)
        scene.levelLights = withWorldKeys(scene.levelLights, entities, settings.keys);
    // Given keys were applied just above and need no line, and the level's own keys need no
    // change. Only the automatic source goes on, and only with level lights to compare with the
    // lightmaps.
    if (settings.source != LightSettings::Source::automatic || !scene.levelLights) return {};
    // The estimate must see the lights before withWorldKeys replaces them below, and it takes the
    // ray counts of the render itself.
    const EstimatedSettings estimate = estimateSettings(
        scene, *scene.levelLights, FullLightRays{options.render.shadowRays, options.render.occlusionRays});
    if (!estimate.read) return {"No lightmaps in " + shown + ": full light takes the level's own light keys"};
    std::string words;
    const WorldKeys keys = keysOfEstimate(estimate, words);
    scene.levelLights = withWorldKeys(scene.levelLights, entities, keys);
    return {"Light settings read from the lightmaps of " + shown + ": " + words};
}

void showSceneAt(Scene& scene, const std::vector<Entity>& entities, const Options& options) {
    if (options.render.lighting == Lighting::traced) return;
    const double time = options.render.time;
    if (scene.baked) {
        // The styles are set on a copy that then replaces scene.baked, so whoever else holds the
        // old lighting sees no change.
        auto lighting = std::make_shared<BakedLighting>(*scene.baked);
        showLightStylesAt(entities, time, *lighting);
        scene.baked = std::move(lighting);
    }
    animateTextures(scene, time);
}

void showFullLightAt(Scene& scene, const std::vector<Entity>& entities, const Options& options) {
    if (options.render.lighting != Lighting::full || !scene.levelLights) return;
    // Serves only to receive the style values at this time; no lightmap of the level is involved,
    // so this works for a scene without baked light.
    BakedLighting styles;
    showLightStylesAt(entities, options.render.time, styles);
    // Picks the lights whose value now differs from the steady one. Style 0 is left out, and the
    // range test comes before the lookup, so a style of 256 or more does not index the table.
    const auto styled = [&](const LightSource& light) {
        return light.style > 0 && light.style < 256 && styles.styleScale[light.style] != BakedLighting::normalStyleScale;
    };
    const std::vector<LightSource>& lights = scene.levelLights->lights;
    if (std::none_of(lights.begin(), lights.end(), styled)) return;
    auto moved = std::make_shared<LevelLights>(*scene.levelLights);
    for (LightSource& light : moved->lights) {
        // The ratio is multiplied into the scale the light already has, so a second call on the
        // same scene would apply it twice.
        if (styled(light)) light.styleScale *= styles.styleScale[light.style] / BakedLighting::normalStyleScale;
    }
    scene.levelLights = std::move(moved);
}

// Meant to run once on a scene: without --view, a second call with --overview would add another
// plan view behind the first, while chosenCameras sets only one apart.
void prepareScene(Scene& scene, const Options& options) {
    if (options.ambient) {
        // The ambient level is held in two places, the scene's lights and the level lights, and
        // both must change together.
        scene.lights.ambient = *options.ambient;
        scene.levelLights = withAmbient(scene.levelLights, *options.ambient);
    }
    if (options.view) scene.cameras.assign(1, cameraAtSpot(spotFromMangle(options.view->origin, options.view->mangle)));
    // The loader always supplies a camera; an empty list still renders from
    // a default view rather than indexing past the end.
    if (scene.cameras.empty()) scene.cameras.push_back(Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)));
    // Comes after the camera list is settled, so it reaches the --view camera and the default one
    // too, but not the plan view, which is added last.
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

std::vector<std::string> fullLightNotes(const Scene& scene, const Options& options, const std::string& level) {
    std::vector<std::string> lines;
    if (options.render.lighting != Lighting::full) return lines;
    const AreaLightCount areas = countAreaLights(scene.levelLights, scene.polygons, options.render.shadowRays);
    // Speaks only when some area lights lost their soft shadows: 10 counted and 4 kept gives "6 of
    // the 10".
    if (areas.kept < areas.areaLights)
        lines.push_back("Soft shadows left out: " + std::to_string(areas.areaLights - areas.kept) + " of the " +
                        std::to_string(areas.areaLights) + " lights with _deviance of " + level +
                        " are lit as points; the rest would take a point past " + std::to_string(kMaxAreaLightRays) +
                        " shadow rays");
    return lines;
}

std::vector<ChosenCamera> chosenCameras(const Scene& scene, const Options& options, bool viewpoint) {
    std::vector<ChosenCamera> chosen;
    // Both the number of cameras other than the plan view and the plan view's index: 4 cameras
    // with --overview give 3, and the plan view is camera 3. The list must have been prepared, as
    // an empty one would wrap around here.
    const size_t own = scene.cameras.size() - (options.overview ? 1 : 0);
    // --overview alone means just the plan view. With --all-cameras it still stands alone when the
    // level has no viewpoint, so the loader's substitute camera is not rendered; otherwise it
    // follows cameras 0, 1 and so on.
    if (options.overview && (!options.allCameras || !viewpoint)) {
        chosen.push_back({own, overviewCameraName});
    } else if (options.allCameras) {
        for (size_t c = 0; c < own; ++c) chosen.push_back({c, std::to_string(c)});
        if (options.overview) chosen.push_back({own, overviewCameraName});
    } else {
        // The name is taken from the index chooseCamera settled on, not from the number asked for.
        const size_t c = chooseCamera(options.camera, own);
        chosen.push_back({c, std::to_string(c)});
    }
    return chosen;
}

}  // namespace levelray
