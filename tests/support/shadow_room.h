#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bspwriter/bspwriter.h"
#include "geometry/scene.h"
#include "level/loader.h"

namespace levelray {

// A 1024 x 1024 x 512 room with a 64-unit plate at z = 100 over the middle
// of the floor, a light of `first` keys above the plate and one of
// `second` keys by a wall.
inline Scene shadowRoom(const bspwriter::KeyValues& world, const bspwriter::KeyValues& first,
                        const bspwriter::KeyValues& second) {
    bspwriter::LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    w.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), wall, bspwriter::Facing::inward);
    std::vector<Vec3> plate = {Vec3(-32, -32, 100), Vec3(-32, 32, 100), Vec3(32, 32, 100), Vec3(32, -32, 100)};
    if (bspwriter::frontNormal(plate).z > 0.0f) plate = {plate.rbegin(), plate.rend()};
    w.addFace(plate, wall);
    bspwriter::KeyValues worldspawn = {{"classname", "worldspawn"}, {"_range", "1"}};
    worldspawn.insert(worldspawn.end(), world.begin(), world.end());
    w.addEntity(worldspawn);
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 -400 200"}, {"mangle", "20 90 0"}});
    const struct {
        const char* origin;
        const char* light;
        const bspwriter::KeyValues& more;
    } lights[] = {{"0 0 300", "500", first}, {"440 0 64", "300", second}};
    for (const auto& l : lights) {
        bspwriter::KeyValues light = {{"classname", "light"}, {"origin", l.origin}, {"light", l.light}};
        for (const auto& kv : l.more) {
            if (kv.first == "light")
                light[2].second = kv.second;
            else
                light.push_back(kv);
        }
        w.addEntity(light);
    }
    const std::vector<uint8_t> bytes = w.build();
    Scene scene;
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    return scene;
}

}  // namespace levelray
