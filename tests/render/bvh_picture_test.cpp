// Whole pictures of the shared levels, shaded once through the linear
// routines and once through the hierarchy: every byte must agree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "image/image.h"
#include "level/loader.h"
#include "render/pixel.h"
#include "geometry/samplers.h"
#include "sched/render_job.h"

namespace levelray {

namespace {

// The render's own steps on the calling thread, its random sequence restarted,
// so both pictures see the same draws.
std::vector<uint8_t> renderPicture(const Scene& level, const Camera& camera, const RenderSettings& settings,
                                   bool hierarchy) {
    Scene casters = copyCasterScene(level);
    Scene visible = cullScene(level, camera);
    if (hierarchy) {
        buildAccel(visible);
        buildAccel(casters);
    }
    const Shader shader(settings, visible, casters, camera);
    Image image(settings.width, settings.height);
    const PixelContext context(image, shader, settings.detail);
    resetRandom();
    const PixelOrder order(settings.width, settings.height);
    for (size_t i = 0; i < order.count(); ++i) context.process(order.pixel(i));
    return image.pixels;
}

struct PictureCase {
    const char* level;
    int width, height, detail, shadowRays, occlusionRays;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.level << " " << c.width << "x" << c.height << " detail " << c.detail << " shadows " << c.shadowRays
        << " occlusion " << c.occlusionRays;
}

class BvhPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(BvhPicture, SameBytesAsTheLinearRoutines) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    const PictureCase& c = GetParam();
    RenderSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.detail = c.detail;
    settings.shadowRays = c.shadowRays;
    settings.occlusionRays = c.occlusionRays;
    Scene level;
    ASSERT_TRUE(loadLevelFile(std::string(dir) + "/" + c.level, level).status.ok());
    fitCamerasToImage(level.cameras, c.width, c.height);
    ASSERT_FALSE(level.cameras.empty());
    // The plan view's parallel rays too, many of them along the axes.
    std::vector<Camera> cameras = level.cameras;
    cameras.push_back(Camera::planView(level.worldBox, c.width, c.height));
    for (size_t k = 0; k < cameras.size(); ++k) {
        const Camera& camera = cameras[k];
        // A plan view without the sky may show a few thin rooms on black.
        const size_t least = k + 1 < cameras.size() ? 64 : 1024;
        const std::vector<uint8_t> linear = renderPicture(level, camera, settings, false);
        const std::vector<uint8_t> tree = renderPicture(level, camera, settings, true);
        ASSERT_EQ(linear.size(), tree.size());
        size_t differing = 0, lit = 0;
        for (size_t i = 0; i < linear.size(); ++i) {
            differing += linear[i] != tree[i];
            lit += i % 4 != 3 && linear[i] != 0;
        }
        EXPECT_EQ(differing, 0u) << c.level;
        EXPECT_GT(lit, linear.size() / least) << c.level << ": too dark to show anything";
    }
}

// Small pictures with few samples keep the linear renders short; one level
// runs with the default shadow and occlusion rays and supersampling.
INSTANTIATE_TEST_SUITE_P(SharedLevels, BvhPicture,
                         ::testing::Values(PictureCase{"pd_ionous.bsp", 40, 30, 1, 1, 4},
                                           PictureCase{"pd_cutscenes.bsp", 40, 30, 1, 1, 4},
                                           PictureCase{"pd_gravity.bsp", 40, 30, 1, 1, 4},
                                           PictureCase{"pd_lava.bsp", 48, 36, 1, 2, 8},
                                           PictureCase{"pd_breakables.bsp", 48, 36, 1, 2, 8},
                                           PictureCase{"pd_heal.bsp", 48, 36, 1, 2, 8},
                                           PictureCase{"prefab_shadows.bsp", 48, 36, 1, 2, 8},
                                           PictureCase{"pd_keys.bsp", 48, 36, 1, 2, 8},
                                           PictureCase{"pd_lava.bsp", 32, 24, 2, 10, 32}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             std::string name = info.param.level;
                             name = name.substr(0, name.find('.'));
                             return info.param.detail > 1 ? name + "_defaults" : name;
                         });

}  // namespace

}  // namespace levelray
