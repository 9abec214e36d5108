#include <gtest/gtest.h>

#include "level/compiler_lights.h"
#include "light/full_light.h"
#include "tests/support/expect_near.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace {

using light_room::grey;
using light_room::plain;
using light_room::Room;

TEST(CompilerLights, AmbientReplacesTheMinimumLight) {
    Room room;
    room.world = plain({{"_minlight", "100"}});
    Scene scene = room.scene();
    scene.levelLights = withAmbient(scene.levelLights, 0.2f);
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    expectNear(fullLightValue(*lighting, scene, Vec3(0, 0, 0), Vec3(0, 0, 1), {0, 0}), grey(51), 1e-3f, "--ambient 0.2");
}

}  // namespace

}  // namespace levelray
