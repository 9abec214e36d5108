#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "level/loader.h"
#include "render/tracer.h"

namespace {

Image renderLevel(const std::string& path, int threads) {
    Scene scene;
    EXPECT_TRUE(loadLevelFile(path, scene, 96, 72)) << path;
    RenderSettings settings;
    settings.width = 96;
    settings.height = 72;
    settings.shadowRays = 0;
    settings.occlusionRays = 0;
    settings.threads = threads;
    Tracer tracer(settings);
    Image image(96, 72);
    if (!scene.cameras.empty()) tracer.render(scene, scene.cameras[0], image);
    return image;
}

}  // namespace

// Without random rays a picture depends on the level and the options alone,
// never on how the pixels were shared out among the workers.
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
