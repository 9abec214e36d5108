#include "app/view.h"

#include "level/loader.h"

namespace levelray {

void applyViewOptions(Scene& scene, const Options& options) {
    const int32_t width = options.render.width, height = options.render.height;
    if (options.view) {
        Camera camera = cameraAtSpot(spotFromMangle(options.view->origin, options.view->mangle));
        fitCameraToImage(camera, width, height);
        scene.cameras.assign(1, camera);
    }
    if (options.fov) {
        for (Camera& camera : scene.cameras) setFieldOfView(camera, *options.fov, width, height);
    }
}

}  // namespace levelray
