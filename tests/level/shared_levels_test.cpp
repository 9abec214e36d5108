#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/level_fixtures.h"

namespace levelray {

namespace {

struct Expected {
    const char* file;
    size_t cameras, polygons, textures, lights, spotLights;
    bool sky, liquid, placeholder;  // placeholder: a face shows the stand-in of a missing texture
};

// Camera counts follow the loader's rules (one camera when a level has no
// intermission view); the other figures pin the levels as they load today.
const Expected levels[] = {
    {"brick01.bsp", 1, 9, 1, 0, 0, false, false, false},
    // Its missing texture is drawn by no face, so it is never decoded.
    {"pd_breakables.bsp", 1, 539, 42, 6, 1, true, true, false},
    // Holds a value "{cop1_7": its brace must not swallow the rest of the lump.
    {"pd_cutscenes.bsp", 1, 4556, 56, 135, 0, true, true, false},
    {"pd_gravity.bsp", 2, 3832, 62, 62, 0, false, true, false},
    {"pd_heal.bsp", 1, 401, 18, 1, 0, false, true, false},
    {"pd_ionous.bsp", 1, 8665, 28, 127, 0, false, true, false},
    {"pd_keys.bsp", 1, 1205, 15, 8, 0, true, true, false},
    {"pd_lava.bsp", 1, 1249, 26, 16, 1, true, true, false},
    {"prefab_shadows.bsp", 1, 281, 13, 13, 0, false, false, false},
    {"prefab_trains.bsp", 1, 97, 8, 0, 0, false, false, true},
};

}  // namespace

TEST(SharedLevels, EachLoadsWithPlausibleContents) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    const Texture checker = makeCheckerTexture();
    for (const Expected& e : levels) {
        const std::string path = std::string(dir) + "/" + e.file;
        Scene scene;
        const Status result = loadLevelFile(path, scene).status;
        ASSERT_TRUE(result.ok()) << path << ": " << result.message;
        EXPECT_EQ(scene.cameras.size(), e.cameras) << e.file;
        EXPECT_EQ(scene.polygons.size(), e.polygons) << e.file;
        EXPECT_EQ(scene.textures.size(), e.textures) << e.file;
        EXPECT_EQ(scene.lights.pointLights.size() + scene.lights.spotLights.size(), e.lights) << e.file;
        EXPECT_EQ(scene.lights.spotLights.size(), e.spotLights) << e.file;

        bool sky = false, liquid = false, placeholder = false;
        std::vector<char> used(scene.textures.size(), 0);
        for (const Polygon& polygon : scene.polygons) {
            EXPECT_GE(polygon.vertices.size(), 3u) << e.file;
            ASSERT_GE(polygon.material.textureIndex, 0) << e.file;
            ASSERT_LT(size_t(polygon.material.textureIndex), scene.textures.size()) << e.file;
            used[size_t(polygon.material.textureIndex)] = 1;
            sky = sky || polygon.material.sky;
            liquid = liquid || !polygon.solid;
        }
        // Only the textures faces use are decoded, and the frames of their animations.
        for (const TextureAnimation& animation : scene.animations)
            for (int32_t frame : animation.frames) used[size_t(frame)] = 1;
        for (size_t i = 0; i < scene.textures.size(); ++i) {
            const Texture& texture = scene.textures[i];
            if (!used[i]) {
                EXPECT_TRUE(texture.pixels.empty()) << e.file;
                continue;
            }
            EXPECT_GT(texture.width, 0) << e.file;
            EXPECT_EQ(texture.pixels.size(), size_t(texture.width) * size_t(texture.height) * 4u) << e.file;
            placeholder = placeholder || texture.pixels == checker.pixels;
        }
        EXPECT_EQ(sky, e.sky) << e.file;
        EXPECT_EQ(liquid, e.liquid) << e.file;
        EXPECT_EQ(placeholder, e.placeholder) << e.file;
        for (const Camera& camera : scene.cameras)
            EXPECT_TRUE(isFinite(camera.forward) && isFinite(camera.right) && isFinite(camera.up)) << e.file;
    }
}

}  // namespace levelray
