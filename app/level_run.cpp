#include "app/level_run.h"

#include <cstdio>

#include "app/render_run.h"
#include "level/loader.h"

int runLevel(const Options& options) {
    Scene scene;
    const LoadResult loaded = loadLevelFile(options.input, scene, options.width, options.height);
    if (loaded.status == LoadStatus::cannotOpen) {
        std::printf("Could not open map file: %s\n", options.input.c_str());
        return 1;
    }
    if (!loaded) {
        std::printf("%s\n", loaded.message.c_str());
        return 1;
    }
    if (options.ambientGiven) scene.lights.ambient = options.ambient;
    if (options.cameraList) {
        std::printf("%lu\n", static_cast<unsigned long>(scene.cameras.size()));
        return 0;
    }
    return runRender(scene, options);
}
