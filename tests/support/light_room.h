#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/loader.h"
#include "light/full_light.h"

namespace levelray {

namespace light_room {

using bspwriter::BoxTextures;
using bspwriter::Facing;
using bspwriter::KeyValues;
using bspwriter::LevelWriter;

// A 1024 x 1024 x 512 room, its floor at z = 0, the points shaded on the
// floor (normal up) unless a case says otherwise.
struct Room {
    KeyValues world;                // worldspawn keys besides the classname
    std::vector<KeyValues> entities;
    bool skyRoof = false;           // the ceiling is sky
    bool skyWalls = false;          // the walls too
    bool openRoof = false;          // no ceiling at all: the void above
    // A square plate of half size 32 at this height facing down, of texture `plateTexture`.
    float plateHeight = 0.0f;
    std::string plateTexture = "wall";
    // Lighting lump and the faces' first sample, to show that full light ignores them.
    bool bakedSamples = false;

    LevelWriter writer() const {
        LevelWriter w;
        const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
        const int32_t sky = w.addSolidTexture("sky1", 16, 16, 150);
        const int32_t plate = plateTexture == "wall" ? wall : w.addSolidTexture(plateTexture, 16, 16, 150);
        const int32_t side = skyWalls ? sky : wall;
        const int32_t roof = openRoof ? -1 : (skyRoof ? sky : wall);
        w.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), BoxTextures{side, side, side, side, wall, roof},
                 Facing::inward);
        if (plateHeight > 0.0f) {
            std::vector<Vec3> corners = {Vec3(-32, -32, plateHeight), Vec3(-32, 32, plateHeight),
                                         Vec3(32, 32, plateHeight), Vec3(32, -32, plateHeight)};
            if (bspwriter::frontNormal(corners).z > 0.0f) corners = {corners.rbegin(), corners.rend()};
            w.addFace(corners, plate);
        }
        KeyValues worldspawn = {{"classname", "worldspawn"}};
        worldspawn.insert(worldspawn.end(), world.begin(), world.end());
        w.addEntity(worldspawn);
        w.addEntity({{"classname", "info_intermission"}, {"origin", "0 -400 200"}, {"mangle", "20 90 0"}});
        for (const KeyValues& e : entities) w.addEntity(e);
        if (bakedSamples) w.addLighting(std::vector<uint8_t>(4096, 200));
        return w;
    }

    Scene scene() const {
        const std::vector<uint8_t> bytes = writer().build();
        Scene s;
        EXPECT_EQ(buildScene(bytes.data(), bytes.size(), s).message, "");
        return s;
    }
};

inline KeyValues light(const std::string& origin, KeyValues more = {}) {
    KeyValues kv = {{"classname", "light"}, {"origin", origin}};
    kv.insert(kv.end(), more.begin(), more.end());
    return kv;
}

// The full light value of a point of the room, its lights set up as for a render.
inline Vec3 valueAt(const Room& room, const Vec3& point, const Vec3& normal = Vec3(0, 0, 1),
                    FullLightRays rays = {0, 0}) {
    const Scene scene = room.scene();
    const auto lighting = prepareFullRender(scene, scene, FullLightRays());
    return fullLightValue(*lighting, scene, point, normal, rays);
}

// Most cases leave out the final halving of _range, so that the value is the light's own.
inline KeyValues plain(KeyValues more = {}) {
    KeyValues kv = {{"_range", "1"}};
    kv.insert(kv.end(), more.begin(), more.end());
    return kv;
}

// One row of a table of values at points of the room.
struct Case {
    const char* what;
    KeyValues world;
    std::vector<KeyValues> entities;
    Vec3 point;
    Vec3 expected;
    Vec3 normal = Vec3(0, 0, 1);
};

inline Vec3 grey(float v) { return Vec3(v, v, v); }

// Many lights that reach the whole room, some of them hidden from the point
// at the origin by the plate above it.
inline std::vector<KeyValues> manyLights(size_t count) {
    std::vector<KeyValues> lights;
    for (size_t i = 0; i < count; ++i) {
        const int x = int((i + 3) % 7) * 120 - 360, y = int((i / 7 + 3) % 7) * 120 - 360, z = 200 + int(i % 3) * 100;
        lights.push_back(light(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z),
                               {{"light", std::to_string(4 + int(i % 5) * 3)}, {"delay", "1"}}));
    }
    return lights;
}

}  // namespace light_room

}  // namespace levelray
