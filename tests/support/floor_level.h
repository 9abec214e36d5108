#pragma once

#include <cstdint>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "tests/support/level_fixtures.h"

namespace levelray {

namespace fixtures {

// A floor of 512 x 512 units at height 0, with a ledge 128 units up over
// x > 128 (both lit at `light`), in a level of no other faces.
inline Scene floorLevel(uint8_t light) {
    bspwriter::LevelWriter w;
    const int32_t texture = w.addSolidTexture("floor", 16, 16, 20);
    bspwriter::FaceDesc floor;
    floor.corners = {Vec3(-256, -256, 0), Vec3(-256, 256, 0), Vec3(128, 256, 0), Vec3(128, -256, 0)};
    if (bspwriter::frontNormal(floor.corners).z < 0.0f) floor.corners = {floor.corners.rbegin(), floor.corners.rend()};
    floor.texture = texture;
    floor.lightOffset = w.addLighting(std::vector<uint8_t>(40 * 40, light));
    floor.styles = {0, 255, 255, 255};
    bspwriter::FaceDesc ledge = floor;
    for (Vec3& c : ledge.corners) c = Vec3(c.x < 0 ? 128.0f : 256.0f, c.y, 128.0f);
    if (bspwriter::frontNormal(ledge.corners).z < 0.0f) ledge.corners = {ledge.corners.rbegin(), ledge.corners.rend()};
    ledge.lightOffset = w.addLighting(std::vector<uint8_t>(40 * 40, uint8_t(light / 2)));
    w.addFace(floor);
    w.addFace(ledge);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 24"}});
    return fixtures::build(w);
}

}  // namespace fixtures

}  // namespace levelray
