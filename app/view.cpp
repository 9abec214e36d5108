/*
 * Replaces a scene's cameras, sets their field of view and then fits them, so that each step acts
 * on the cameras the one before left.
 */
#include "app/view.h"

#include "level/loader.h"

namespace levelray {

void applyViewOptions(Scene& scene, const Options& options) {
    if (options.view) scene.cameras.assign(1, cameraAtSpot(spotFromMangle(options.view->origin, options.view->mangle)));
    if (options.fov) {
        for (Camera& camera : scene.cameras) setFieldOfView(camera, *options.fov);
    }
    fitCamerasToImage(scene.cameras, options.render.width, options.render.height);
}

}  // namespace levelray
