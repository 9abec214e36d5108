// The demo level: a brick hall with a window onto the sky, a sunken pool of
// water, two pillars, four lamps and one spot light, seen from an
// intermission camera in a corner.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bspwriter/demo_level.h"

namespace levelray {

using bspwriter::BoxTextures;
using bspwriter::Facing;
using bspwriter::LevelWriter;
using bspwriter::TextureImage;
using bspwriter::frontNormal;
using bspwriter::vectorValue;

namespace {

// Small integer hash for repeatable texture noise.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise in [0, 1) on a grid of `cell` texels, wrapping at `size`.
float noise(int x, int y, int cell, int size, uint32_t seed) {
    const int cells = size / cell;
    const int cx = x / cell, cy = y / cell;
    const float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
    auto at = [&](int i, int j) {
        return float(hash(uint32_t((i % cells + cells) % cells), uint32_t((j % cells + cells) % cells), seed) & 0xFFFF) /
               65536.0f;
    };
    const float top = at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx;
    const float bottom = at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

TextureImage makeImage(const std::string& name, int width, int height) {
    TextureImage image;
    image.name = name;
    image.width = width;
    image.height = height;
    image.texels.assign(size_t(width) * size_t(height), 0);
    return image;
}

TextureImage brickTexture() {
    TextureImage image = makeImage("demo_brick", 64, 64);
    for (int y = 0; y < 64; ++y) {
        const int row = y / 16;
        for (int x = 0; x < 64; ++x) {
            const int shifted = (x + (row % 2) * 16) % 64;
            const bool mortar = y % 16 < 2 || shifted % 32 < 2;
            const uint32_t brick = hash(uint32_t(shifted / 32), uint32_t(row), 7);
            const uint8_t shade = uint8_t(hash(uint32_t(x), uint32_t(y), 3) % 3);
            image.texels[size_t(y * 64 + x)] = mortar ? uint8_t(6 + shade) : uint8_t(98 + brick % 4 + shade);
        }
    }
    return image;
}

TextureImage floorTexture() {
    TextureImage image = makeImage("demo_floor", 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool grout = x % 32 == 0 || y % 32 == 0;
            const bool dark = ((x / 32) + (y / 32)) % 2 == 1;
            const uint8_t grain = uint8_t(noise(x, y, 8, 64, 11) * 3.0f);
            image.texels[size_t(y * 64 + x)] = grout ? uint8_t(4) : uint8_t((dark ? 20 : 25) + grain);
        }
    return image;
}

TextureImage stoneTexture() {
    TextureImage image = makeImage("demo_stone", 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = 0.6f * noise(x, y, 16, 64, 5) + 0.4f * noise(x, y, 4, 64, 9);
            image.texels[size_t(y * 64 + x)] = uint8_t(5 + int(n * 7.0f));
        }
    return image;
}

// Two layers side by side: clouds in front (black lets the back show), a deep
// blue behind.
TextureImage skyTexture() {
    TextureImage image = makeImage("sky_demo", 128, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = 0.7f * noise(x, y, 16, 64, 21) + 0.3f * noise(x, y, 4, 64, 23);
            image.texels[size_t(y * 128 + x)] = n < 0.5f ? uint8_t(0) : uint8_t(40 + int((n - 0.5f) * 14.0f));
            image.texels[size_t(y * 128 + 64 + x)] = uint8_t(210 + int(noise(x, y, 32, 64, 29) * 3.0f));
        }
    return image;
}

TextureImage waterTexture() {
    TextureImage image = makeImage("*demo_water", 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = noise(x + y / 2, y, 8, 64, 31);
            image.texels[size_t(y * 64 + x)] = uint8_t(36 + int(n * 8.0f));
        }
    return image;
}

// Self-lit lamp plate: palette colours from 224 on are drawn unlit.
TextureImage lampTexture() {
    TextureImage image = makeImage("demo_lamp", 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool rim = x == 0 || y == 0 || x == 15 || y == 15;
            image.texels[size_t(y * 16 + x)] = rim ? uint8_t(8) : uint8_t(254);
        }
    return image;
}

// An axis-aligned rectangle between lo and hi (flat along one axis), facing `front`.
void addRect(LevelWriter& writer, const Vec3& lo, const Vec3& hi, const Vec3& front, int32_t texture) {
    std::vector<Vec3> corners;
    if (lo.x == hi.x)
        corners = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}};
    else if (lo.y == hi.y)
        corners = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
    else
        corners = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}};
    if (dot(frontNormal(corners), front) < 0.0f) corners = {corners[3], corners[2], corners[1], corners[0]};
    writer.addFace(corners, texture);
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

}  // namespace

namespace bspwriter {

LevelWriter makeDemoLevel() {
    LevelWriter writer;
    const int32_t brick = writer.addTexture(brickTexture());
    const int32_t floor = writer.addTexture(floorTexture());
    const int32_t stone = writer.addTexture(stoneTexture());
    const int32_t sky = writer.addTexture(skyTexture());
    const int32_t water = writer.addTexture(waterTexture());
    const int32_t lamp = writer.addTexture(lampTexture());

    // The hall: 768 x 512 x 256, its +x wall and floor built by hand below.
    writer.addBox({0, 0, 0}, {768, 512, 256}, BoxTextures{brick, -1, brick, brick, -1, stone}, Facing::inward);

    // +x wall with a window onto the sky.
    const Vec3 west(-1, 0, 0);
    addRect(writer, {768, 0, 0}, {768, 512, 64}, west, brick);
    addRect(writer, {768, 0, 200}, {768, 512, 256}, west, brick);
    addRect(writer, {768, 0, 64}, {768, 176, 200}, west, brick);
    addRect(writer, {768, 336, 64}, {768, 512, 200}, west, brick);
    writer.addBox({768, 176, 64}, {896, 336, 200}, BoxTextures{-1, sky, sky, sky, sky, sky}, Facing::inward);

    // Floor around the pool, the sunken basin and its water.
    const Vec3 up(0, 0, 1);
    addRect(writer, {0, 0, 0}, {400, 512, 0}, up, floor);
    addRect(writer, {640, 0, 0}, {768, 512, 0}, up, floor);
    addRect(writer, {400, 0, 0}, {640, 64, 0}, up, floor);
    addRect(writer, {400, 240, 0}, {640, 512, 0}, up, floor);
    writer.addBox({400, 64, -48}, {640, 240, 0}, BoxTextures{floor, floor, floor, floor, floor, -1}, Facing::inward);
    addRect(writer, {400, 64, -12}, {640, 240, -12}, up, water);

    // Two pillars that cast shadows.
    writer.addBox({230, 300, 0}, {270, 340, 256}, stone, Facing::outward);
    writer.addBox({560, 380, 0}, {600, 420, 256}, stone, Facing::outward);

    writer.addEntity({{"classname", "worldspawn"}, {"light", "20"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "40 40 150"}, {"mangle", "10 28 0"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "64 64 24"}, {"angle", "30"}});

    // Point lights under lamp plates on the ceiling.
    const Vec3 lamps[] = {{200, 120, 200}, {560, 300, 210}, {690, 80, 180}, {150, 420, 200}};
    const float levels[] = {300, 300, 260, 280};
    for (int i = 0; i < 4; ++i) {
        const Vec3& p = lamps[i];
        writer.addEntity({{"classname", "light"}, {"origin", vectorValue(p)}, {"light", number(levels[i])}});
        addRect(writer, {p.x - 12, p.y - 12, 255}, {p.x + 12, p.y + 12, 255}, {0, 0, -1}, lamp);
    }

    // A spot light aimed at the floor beside the second pillar.
    writer.addEntity({{"classname", "light"}, {"origin", "480 470 240"}, {"light", "420"}, {"angle", "50"},
                      {"target", "spot_target"}});
    writer.addEntity({{"classname", "info_null"}, {"origin", "470 330 0"}, {"targetname", "spot_target"}});
    addRect(writer, {468, 458, 255}, {492, 482, 255}, {0, 0, -1}, lamp);

    return writer;
}

}  // namespace bspwriter

}  // namespace levelray
