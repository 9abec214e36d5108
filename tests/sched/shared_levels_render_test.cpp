#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "level/loader.h"
#include "sched/render_job.h"

namespace levelray {

namespace {

Image renderLevel(const std::string& path, int threads) {
    Scene scene;
    EXPECT_TRUE(loadLevelFile(path, scene).status.ok()) << path;
    fitCamerasToImage(scene.cameras, 96, 72);
    RenderSettings settings;
    settings.width = 96;
    settings.height = 72;
    settings.threads = threads;
    RenderJob job(settings);
    if (!scene.cameras.empty()) job.run(scene, scene.cameras[0]);
    return job.image();
}

}  // namespace

// With the default random rays a picture depends on the level and the options
// alone, never on how the pixels were shared out among the workers.
TEST(SharedLevels, PictureIsTheSameForAnyThreadCount) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    for (const char* file : {"pd_lava.bsp", "pd_heal.bsp", "prefab_shadows.bsp", "pd_cutscenes.bsp"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(dir) + "/" + file;
        const Image one = renderLevel(path, 1);
        EXPECT_EQ(renderLevel(path, 3).pixels, one.pixels);
        EXPECT_EQ(renderLevel(path, 16).pixels, one.pixels);
    }
}

}  // namespace levelray
