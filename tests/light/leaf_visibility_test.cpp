#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "level/loader.h"
#include "light/leaf_visibility.h"
#include "light/sources.h"
#include "sched/render_job.h"

namespace levelray {

namespace {

TEST(LeafVisibility, Rows) {
    // x >= 0 is leaf 1; x < 0 and y >= 0 leaf 2; the rest solid leaf 3.
    LeafVisibility vis;
    vis.nodes.resize(2);
    vis.nodes[0].normal = Vec3(1, 0, 0);
    vis.nodes[0].children[0] = -2;
    vis.nodes[0].children[1] = 1;
    vis.nodes[1].normal = Vec3(0, 1, 0);
    vis.nodes[1].children[0] = -3;
    vis.nodes[1].children[1] = -4;
    vis.open = {0, 1, 1, 0};
    vis.visibleLeaves = 3;
    // Leaf 1 sees itself and leaf 3; leaf 2 (a run of one empty byte) nothing;
    // leaf 3's row runs off the end.
    vis.rows = {0x05, 0x00, 0x01, 0x00};
    vis.rowStart = {-1, 0, 1, 3};
    EXPECT_EQ(vis.leafOf(Vec3(5, -5, 0)), 1);
    EXPECT_EQ(vis.leafOf(Vec3(-5, 5, 0)), 2);
    EXPECT_EQ(vis.leafOf(Vec3(-5, -5, 0)), 3);
    struct Row {
        int32_t point, light;
        bool maySee;
    };
    for (const Row& r : std::vector<Row>{{1, 1, true}, {1, 2, false}, {2, 1, false}, {2, 2, false},
                                         {3, 1, true},   // solid: not known
                                         {-1, 2, true},  // outside the tree
                                         {1, -1, true},  {1, 7, true}})
        EXPECT_EQ(maySee(vis, r.point, r.light), r.maySee) << r.point << " " << r.light;
    std::vector<uint8_t> row;
    vis.open[3] = 1;
    EXPECT_FALSE(vis.unpackRow(3, row));
    EXPECT_TRUE(maySee(vis, 3, 2));
    // A tree that loops ends its walk.
    vis.nodes[1].children[1] = 1;
    EXPECT_EQ(vis.leafOf(Vec3(-5, -5, 0)), -1);
}

TEST(SharedLevels, VisibilityLeavesFullLightAsItIs) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    for (const char* name : {"pd_ionous.bsp", "pd_gravity.bsp"}) {
        Scene scene;
        ASSERT_TRUE(loadLevelFile(std::string(dir) + "/" + name, scene).status.ok()) << name;
        fitCamerasToImage(scene.cameras, 96, 72);
        ASSERT_TRUE(scene.levelLights && scene.levelLights->visibility) << name;
        auto picture = [](const Scene& s) {
            RenderSettings settings;
            settings.width = 96;
            settings.height = 72;
            settings.threads = 4;
            settings.lighting = Lighting::full;
            RenderJob job(settings);
            job.run(s, s.cameras[0]);
            return job.image().pixels;
        };
        const std::vector<uint8_t> culled = picture(scene);
        auto everywhere = std::make_shared<LevelLights>(*scene.levelLights);
        everywhere->visibility = nullptr;
        scene.levelLights = everywhere;
        // The hidden lights are still candidates without the visibility data,
        // which changes the draws among the weak ones: the same picture
        // within their noise.
        const std::vector<uint8_t> everyLight = picture(scene);
        ASSERT_EQ(everyLight.size(), culled.size());
        double sum = 0.0, worstBlock = 0.0;
        for (int by = 0; by < 72 / 8; ++by)
            for (int bx = 0; bx < 96 / 8; ++bx)
                for (int c = 0; c < 3; ++c) {
                    double block = 0.0;
                    for (int y = by * 8; y < by * 8 + 8; ++y)
                        for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                            const size_t i = (size_t(y) * 96 + size_t(x)) * 4 + size_t(c);
                            const int d = int(culled[i]) - int(everyLight[i]);
                            sum += std::abs(d);
                            block += d;
                        }
                    worstBlock = std::max(worstBlock, std::fabs(block) / 64.0);
                }
        EXPECT_LT(sum / (96.0 * 72.0 * 3.0), 1.0) << name;
        EXPECT_LT(worstBlock, 1.0) << name;
    }
}

}  // namespace

}  // namespace levelray
