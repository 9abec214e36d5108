#include <gtest/gtest.h>

#include <vector>

#include "render/settings.h"
#include "sched/render_job.h"
#include "tests/support/shadow_room.h"

namespace levelray {

namespace {

// The grid points are computed by whichever thread meets them first and
// kept for the others: the picture is the same on any thread count, with
// occlusion, area lights, a sun's penumbra and a local minimum light.
TEST(FullLightCacheThreads, SamePictureOnAnyThreadCount) {
    Scene scene = shadowRoom({{"_dirt", "1"}, {"_sunlight", "80"}, {"_sunlight_penumbra", "3"}},
                             {{"_deviance", "6"}, {"_color", "255 180 90"}}, {{"delay", "4"}, {"light", "60"}});
    auto picture = [&](int threads) {
        RenderSettings s;
        s.width = 120;
        s.height = 90;
        s.threads = threads;
        s.shadowRays = 3;
        s.occlusionRays = 6;
        s.lighting = Lighting::full;
        RenderJob job(s);
        job.run(scene, scene.cameras[0]);
        return job.image().pixels;
    };
    const std::vector<uint8_t> one = picture(1);
    size_t lit = 0;
    for (size_t i = 0; i < one.size(); i += 4) lit += one[i] > 0;
    EXPECT_GT(lit, one.size() / 16);
    EXPECT_EQ(picture(8), one);
    EXPECT_EQ(picture(3), one);
}

}  // namespace

}  // namespace levelray
