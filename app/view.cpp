#include "app/view.h"

#include "level/loader.h"

namespace levelray {

void applyViewOptions(Scene& scene, const Options& options) {
    if (options.viewGiven) {
        Camera camera = cameraAtSpot(spotFromMangle(options.viewOrigin, options.viewMangle));
        fitCameraToImage(camera, options.width, options.height);
        scene.cameras.assign(1, camera);
    }
    if (options.fovGiven) {
        for (Camera& camera : scene.cameras) setFieldOfView(camera, options.fov, options.width, options.height);
    }
}

}  // namespace levelray
