#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bspwriter/demo_level.h"
#include "level/loader.h"
#include "sched/render_job.h"

namespace levelray {

// The README's demo must keep showing what it promises: a sky window, water,
// lamps, point lights and a spot light, all in front of its camera.
TEST(DemoLevel, HoldsWhatTheReadmePromisesAndRendersIt) {
    const std::vector<uint8_t> bytes = bspwriter::makeDemoLevel().build();
    Scene scene;
    const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(scene.cameras.size(), 1u);
    EXPECT_EQ(scene.lights.pointLights.size(), 4u);
    EXPECT_EQ(scene.lights.spotLights.size(), 1u);
    size_t sky = 0, liquid = 0;
    for (const Polygon& p : scene.polygons) {
        sky += p.material.sky;
        liquid += !p.solid;
    }
    EXPECT_GT(sky, 0u);
    EXPECT_GT(liquid, 0u);

    RenderSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.shadowRays = 1;
    settings.occlusionRays = 2;
    settings.threads = 2;
    Camera camera = scene.cameras[0];
    camera.upScale = camera.upScale * (48.0f / 64.0f);
    RenderJob job(settings);
    job.run(scene, camera);
    const Image& image = job.image();

    // Lit walls, dark corners and the sky give many distinct colours; a black,
    // flat or unlit picture gives few.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        colours.insert(uint32_t(image.pixels[i]) | uint32_t(image.pixels[i + 1]) << 8 |
                       uint32_t(image.pixels[i + 2]) << 16);
    EXPECT_GT(colours.size(), 200u);
}

}  // namespace levelray
