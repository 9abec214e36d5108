/*
 * Builds two rooms that cost a reader far more than their bytes suggest, by having many table
 * entries refer to one stored record. One repeats a polygon's edge list across faces, the other a
 * texture across directory entries. Both finish with the same camera and light entities.
 */
#include "bspwriter/hostile_levels.h"

#include <cmath>
#include <vector>

namespace levelray {

namespace bspwriter {

namespace {

void addViewpoint(LevelWriter& writer) {
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 64"}, {"mangle", "60 0 0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 96"}, {"light", "300"}});
}

}  // namespace

LevelWriter polygonBomb(int32_t faces, int32_t corners) {
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 4);
    writer.addBox(Vec3(-512, -512, -64), Vec3(512, 512, 256), wall, Facing::inward);
    // Clockwise seen from above: it faces up, into the room.
    FaceDesc round;
    round.texture = wall;
    for (int32_t i = 0; i < corners; ++i) {
        // The negative step turns clockwise: with 4 corners, the points go from (400, 0) to (0,
        // -400).
        const double angle = -2.0 * 3.14159265358979323846 * double(i) / double(corners);
        round.corners.push_back(Vec3(float(400.0 * std::cos(angle)), float(400.0 * std::sin(angle)), -32.0f));
    }
    writer.addFace(round);
    FaceDesc again;
    again.texture = wall;
    again.sameEdgesAs = 6;  // the round face, after the room's six sides
    // Starts at 1 because the round face itself is the first, so a count of 0 still writes one.
    for (int32_t i = 1; i < faces; ++i) writer.addFace(again);
    addViewpoint(writer);
    return writer;
}

LevelWriter textureBomb(int32_t entries, int32_t width, int32_t height, int32_t quads) {
    LevelWriter writer;
    TextureImage image{"big", width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = uint8_t(16 + i % 64);
    const int32_t first = writer.addTexture(image);
    for (int32_t i = 1; i < entries; ++i) writer.addTextureAlias(first);
    // Wraps to stay inside the directory: with 4 entries, side 5 takes entry 1.
    auto entry = [&](int32_t k) { return entries > 0 ? k % entries : 0; };
    writer.addBox(Vec3(-256, -256, -64), Vec3(256, 256, 256),
                  {entry(0), entry(1), entry(2), entry(3), entry(4), entry(5)}, Facing::inward);
    for (int32_t q = 0; q < quads; ++q) {
        // Squares sit 16 apart in a 30 x 30 grid, one unit above the floor: q = 31 lands at (-224,
        // -224), and q = 900 returns to the first cell.
        const float x = -240.0f + float(q % 30) * 16.0f, y = -240.0f + float(q / 30 % 30) * 16.0f;
        writer.addFace({{x, y, -63}, {x, y + 8, -63}, {x + 8, y + 8, -63}, {x + 8, y, -63}}, entry(6 + q));
    }
    addViewpoint(writer);
    return writer;
}

}  // namespace bspwriter

}  // namespace levelray
