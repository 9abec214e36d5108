#include "app/scene_prep.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/game_clock.h"
#include "level/entities.h"
#include "level/light_lumps.h"

namespace levelray {
namespace {

Scene sceneWithStyles(std::initializer_list<int32_t> styles) {
    auto lights = std::make_shared<LevelLights>();
    for (int32_t style : styles) {
        LightSource light;
        light.style = style;
        lights->lights.push_back(light);
    }
    Scene scene;
    scene.levelLights = std::move(lights);
    return scene;
}

TEST(ShowFullLightAt, StyledLightsFollowTheirLetterAgainstTheSteadyOne) {
    Options options;
    options.render.lighting = Lighting::full;
    options.render.time = 1.0;  // style 2's letter k, style 11's letter k, 12-31 have no string
    Scene scene = sceneWithStyles({0, 1, 2, 11, 12, 300});
    const std::shared_ptr<const LevelLights> before = scene.levelLights;
    showFullLightAt(scene, {}, options);
    ASSERT_NE(scene.levelLights, before) << "the level's own record is copied, not changed";
    const float m = 22.0f * 12.0f / 256.0f;
    const auto scale = [&](size_t i) { return scene.levelLights->lights[i].styleScale; };
    EXPECT_EQ(scale(0), 1.0f);
    EXPECT_EQ(scale(1), 1.0f);  // style 1 shows m at 1.0
    EXPECT_EQ(scale(2), styleScaleAt(standardLightStyle(2), 1.0) / m);
    EXPECT_EQ(scale(3), styleScaleAt(standardLightStyle(11), 1.0) / m);
    EXPECT_EQ(scale(4), 1.0f / m);
    EXPECT_EQ(scale(5), 1.0f) << "a style past the table is left alone";
    EXPECT_EQ(before->lights[2].styleScale, 1.0f);
}

TEST(ShowFullLightAt, OnlyFullLightAndOnlyWhenAStyleMoves) {
    Options options;
    options.render.time = 0.95;  // style 9 shows z
    for (Lighting lighting : {Lighting::traced, Lighting::baked}) {
        options.render.lighting = lighting;
        Scene scene = sceneWithStyles({9});
        const auto before = scene.levelLights;
        showFullLightAt(scene, {}, options);
        EXPECT_EQ(scene.levelLights, before);
    }
    options.render.lighting = Lighting::full;
    options.render.time = 1.0;
    Scene steady = sceneWithStyles({0, 1});
    const auto before = steady.levelLights;
    showFullLightAt(steady, {}, options);
    EXPECT_EQ(steady.levelLights, before) << "nothing moves at this moment: the record is shared as it was";
    options.render.time = 0.95;
    Scene bright = sceneWithStyles({9});
    showFullLightAt(bright, {}, options);
    EXPECT_EQ(bright.levelLights->lights[0].styleScale, (550.0f / 256.0f) / (264.0f / 256.0f));
}

}  // namespace
}  // namespace levelray
