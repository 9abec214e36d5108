// Writes a few small synthetic levels into a folder: the fuzzer's seed corpus
// next to the shared levels. Usage: levelray_fuzz_seeds FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "bspwriter/bspwriter.h"
#include "bspwriter/file.h"
#include "bspwriter/hostile_levels.h"
#include "bspwriter/modelwriter.h"
#include "bspwriter/pakwriter.h"
#include "bspwriter/zipwriter.h"
#include "level/bsp.h"

using namespace levelray;

using bspwriter::Facing;
using bspwriter::LevelWriter;

namespace {

// A room with a camera and a light: the common case.
LevelWriter litRoom() {
    LevelWriter w;
    int32_t wall = w.addSolidTexture("wall", 16, 16, 1);
    w.addBox(Vec3(-256, -256, -128), Vec3(256, 256, 128), wall, Facing::inward);
    w.addEntity({{"classname", "worldspawn"}, {"light", "20"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "10 45 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 0 96"}, {"light", "250"}});
    return w;
}

// Sky, liquid, a missing texture, a brush model and a spot light with a target.
LevelWriter everyKind() {
    LevelWriter w;
    int32_t wall = w.addSolidTexture("wall", 8, 8, 3);
    int32_t sky = w.addSolidTexture("sky1", 16, 8, 40);
    int32_t water = w.addSolidTexture("*water", 8, 8, 50);
    int32_t missing = w.addMissingTexture();
    w.addBox(Vec3(-128, -128, -64), Vec3(128, 128, 64), {wall, wall, water, wall, missing, sky}, Facing::inward);
    int32_t door = w.beginModel();
    w.addBox(Vec3(-16, -16, -16), Vec3(16, 16, 16), wall, Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(door)}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "-64 0 -40"}, {"angle", "30"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 0 48"}, {"target", "spot"}, {"angle", "60"}});
    w.addEntity({{"classname", "info_null"}, {"origin", "32 32 -64"}, {"targetname", "spot"}});
    w.addEntity({{"classname", "light_globe"}, {"origin", "64 64 0"}});
    return w;
}

// Textured faces with explicit axes and an odd entity text.
LevelWriter oddText() {
    LevelWriter w;
    int32_t wall = w.addSolidTexture("{grate", 4, 4, 7);
    bspwriter::FaceDesc face;
    face.corners = {Vec3(0, -32, -32), Vec3(0, -32, 32), Vec3(0, 32, 32), Vec3(0, 32, -32)};
    face.texture = wall;
    face.hasAxes = true;
    face.axes = {Vec3(0, 1, 0), 3.5f, Vec3(0, 0, -1), -2.0f};
    w.addFace(face);
    w.setEntityText("{\n\"classname\" \"worldspawn\"\n\"wad\" \"{a}\"\n}\n{\n\"classname\" \"info_intermission\"\n"
                    "\"origin\" \"-64 0 0\"\n\"mangle\" \"0 0 0\"\n}\n{\n\"classname\" \"light\"\n\"origin\" \"-32 0 0\"\n");
    return w;
}

// Faces with lightmaps of two styles, coloured light and luxel sizes in BSPX
// lumps, and a light entity switching a style off.
LevelWriter bakedRoom() {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 150);
    const int32_t fence = w.addSolidTexture("{grate", 16, 16, 255);
    std::vector<uint8_t> samples;
    for (int i = 0; i < 2 * 5 * 5; ++i) samples.push_back(uint8_t(i * 5));
    std::vector<uint8_t> shifts;
    for (int side = 0; side < 2; ++side) {
        bspwriter::FaceDesc face;
        const float x = side ? 64.0f : -64.0f;
        face.corners = {Vec3(x, -32, -32), Vec3(x, -32, 32), Vec3(x, 32, 32), Vec3(x, 32, -32)};
        if ((bspwriter::frontNormal(face.corners).x > 0.0f) == (side == 1))
            face.corners = {face.corners.rbegin(), face.corners.rend()};
        face.texture = side ? wall : fence;
        face.hasAxes = true;
        face.axes = {Vec3(0, 1, 0), 0.0f, Vec3(0, 0, -1), 0.0f};
        face.lightOffset = w.addLighting(samples);
        face.styles = {{0, 33, 255, 255}};
        w.addFace(face);
        shifts.push_back(4);
    }
    std::vector<uint8_t> colour;
    for (int i = 0; i < 2 * 2 * 5 * 5 * 3; ++i) colour.push_back(uint8_t(i));
    w.addBspxLump("RGBLIGHTING", colour);
    w.addBspxLump("LMSHIFT", shifts);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 0 0"}, {"style", "33"}, {"spawnflags", "1"}});
    return w;
}

// The six sides of a box facing into it, each with lightmaps of `styles`
// (255 ends the list) over the whole side, the samples a gradient from
// `base`, so the settings read from them have luxels to fit.
void addLightmappedBox(LevelWriter& w, const Vec3& lo, const Vec3& hi, const bspwriter::BoxTextures& textures,
                       std::array<uint8_t, 4> styles, uint8_t base) {
    const std::array<std::vector<Vec3>, 6> sides = bspwriter::boxSides(lo, hi);
    const Vec3 inward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Vec3 size = hi - lo;
    const float side = std::max(size.x, std::max(size.y, size.z));
    const size_t luxels = size_t(std::ceil(side / 16.0f) + 2) * size_t(std::ceil(side / 16.0f) + 2);
    size_t slots = 0;
    while (slots < 4 && styles[slots] != 255) ++slots;
    for (int i = 0; i < 6; ++i) {
        bspwriter::FaceDesc face;
        face.corners = sides[i];
        if (dot(bspwriter::frontNormal(face.corners), inward[i]) < 0.0f)
            face.corners = {face.corners.rbegin(), face.corners.rend()};
        face.texture = textures[size_t(i)];
        std::vector<uint8_t> samples(luxels * slots);
        for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint8_t(base + (k * 7 + size_t(i) * 13) % 120);
        face.lightOffset = w.addLighting(samples);
        face.styles = styles;
        w.addFace(face);
    }
}

// A lit room whose lightmaps the settings are read from, with a light
// of style 0, one of style 5 and, in `styled`, style-5 lightmaps too.
LevelWriter lightmappedRoom(bool styled) {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    addLightmappedBox(w, Vec3(-128, -128, -64), Vec3(128, 128, 64), {wall, wall, wall, wall, wall, wall},
                      styled ? std::array<uint8_t, 4>{{0, 5, 255, 255}} : std::array<uint8_t, 4>{{0, 255, 255, 255}},
                      styled ? 0 : 30);
    w.addEntity({{"classname", "worldspawn"}, {"_bounce", "1"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "10 45 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "64 0 32"}, {"light", "250"}});
    w.addEntity({{"classname", "light"}, {"origin", "-64 0 32"}, {"light", "200"}, {"style", "5"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 64 32"}, {"style", "33"}, {"spawnflags", "1"},
                 {"targetname", "switch"}});
    return w;
}

// A floor of lava under a `_surflight_radiosity` template: one emitter per
// face, the faces raised to its minimum light.
LevelWriter radiosityRoom() {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    const int32_t lava = w.addSolidTexture("lava1", 16, 16, 240);
    addLightmappedBox(w, Vec3(-128, -128, -64), Vec3(128, 128, 64), {wall, wall, wall, wall, lava, wall},
                      {{0, 255, 255, 255}}, 10);
    w.addFace({Vec3(-32, -32, -32), Vec3(-32, 32, -32), Vec3(32, 32, -32), Vec3(32, -32, -32)}, lava);
    w.addEntity({{"classname", "worldspawn"}, {"_surflight_radiosity", "1"}, {"_surflightscale", "1.5"},
                 {"_surflight_minlight_scale", "0.5"}});
    w.addEntity({{"classname", "info_player_start"}, {"origin", "-64 0 0"}, {"angle", "0"}});
    w.addEntity({{"classname", "light"}, {"_surface", "lava1"}, {"light", "200"}, {"_color", "255 128 0"},
                 {"_surface_offset", "4"}});
    return w;
}

// A door with its own light keys and the other texture sequence, in a
// world whose faces animate: "+0x"/"+1x" digits and "+ax" letters.
LevelWriter brushKeys() {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("+0slip", 16, 16, 20);
    w.addSolidTexture("+1slip", 16, 16, 40);
    w.addSolidTexture("+aslip", 16, 16, 60);
    const int32_t button = w.addSolidTexture("+ax", 16, 16, 100);
    w.addSolidTexture("+bx", 16, 16, 110);
    w.addSolidTexture("+0x", 16, 16, 120);
    addLightmappedBox(w, Vec3(-128, -128, -64), Vec3(128, 128, 64), {wall, wall, wall, wall, wall, wall},
                      {{0, 255, 255, 255}}, 20);
    const int32_t door = w.beginModel();
    w.addBox(Vec3(-16, -16, -16), Vec3(16, 16, 16), button, Facing::outward);
    w.addEntity({{"classname", "worldspawn"}, {"_dirt", "1"}, {"_minlight", "5"}});
    w.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(door)}, {"_minlight", "60"},
                 {"_mincolor", "1 0.5 0"}, {"_dirt", "-1"}, {"frame", "1"}, {"_shadow", "1"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "-96 0 0"}, {"mangle", "0 0 0"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 0 48"}, {"light", "300"}, {"style", "2"}});
    return w;
}

// The room again in the wide formats.
LevelWriter wide(BspFormat format) {
    LevelWriter w = litRoom();
    w.setFormat(format);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, LevelWriter> seeds[] = {
        {"lit_room.bsp", litRoom()},       {"every_kind.bsp", everyKind()},         {"odd_text.bsp", oddText()},
        {"bsp2_room.bsp", wide(BspFormat::bsp2)}, {"2psb_room.bsp", wide(BspFormat::bsp2Early)},
        {"baked_room.bsp", bakedRoom()},
        {"lightmapped_room.bsp", lightmappedRoom(false)}, {"styled_lightmaps.bsp", lightmappedRoom(true)},
        {"radiosity_room.bsp", radiosityRoom()}, {"brush_keys.bsp", brushKeys()},
        // The hostile shapes, small enough for many runs a second: faces
        // sharing one many-cornered polygon, entries sharing one record.
        {"polygon_bomb.bsp", bspwriter::polygonBomb(8, 2000)},
        {"texture_bomb.bsp", bspwriter::textureBomb(400, 64, 32, 16)}};
    for (const auto& [name, writer] : seeds) {
        const std::string path = folder + "/" + name;
        if (!writer.writeFile(path)) {
            std::printf("Could not write %s\n", path.c_str());
            return 1;
        }
    }
    // Model files: the same target reads every input as one too.
    modelwriter::AliasModelDesc model = modelwriter::squareModel(8, 4, 250);
    model.flags = 16384;
    model.skins.push_back({true, {std::vector<uint8_t>(16, 255), std::vector<uint8_t>(16, 3)}});
    model.frames.push_back({true, {model.frames[0].poses[0], model.frames[0].poses[0]}});
    modelwriter::SpriteDesc sprite;
    sprite.width = 2;
    sprite.height = 2;
    sprite.left = -1;
    sprite.top = 1;
    sprite.pixels = {1, 255, 250, 4};
    const std::pair<const char*, std::vector<uint8_t>> files[] = {{"square.mdl", modelwriter::aliasModel(model)},
                                                                 {"dot.spr", modelwriter::sprite(sprite)}};
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        if (!modelwriter::writeFile(path, bytes)) {
            std::printf("Could not write %s\n", path.c_str());
            return 1;
        }
    }
    // A level's download: the level deflated in a ZIP archive, another
    // stored, beside a readme and a PAK archive.
    bspwriter::PakWriter pak;
    pak.add("maps/every_kind.bsp", everyKind().build());
    bspwriter::ZipWriter zip;
    zip.addFolder("maps/");
    zip.add("maps/lit_room.bsp", litRoom().build());
    zip.add("readme.txt", {'h', 'i'});
    zip.add("pak0.pak", pak.build());
    bspwriter::ZipWriter stored(true);
    stored.add("maps/baked_room.bsp", bakedRoom().build());
    // Archives inside archives: a stored ZIP deflated in another, a solid
    // 7z archive, a PAK that holds itself.
    bspwriter::ZipWriter inside;
    inside.add("pak0.pak", pak.build());
    inside.add("stored.pk3", stored.build());
    bspwriter::ZipWriter solid;
    solid.writeSevenZip();
    solid.add("maps/lit_room.bsp", litRoom().build());
    solid.add("maps/baked_room.bsp", bakedRoom().build());
    for (const auto& [name, archive] : {std::make_pair("download.zip", &zip), std::make_pair("stored.pk3", &stored),
                                        std::make_pair("inside.zip", &inside), std::make_pair("solid.7z", &solid)}) {
        const std::string path = folder + "/" + name;
        if (!archive->writeFile(path)) {
            std::printf("Could not write %s\n", path.c_str());
            return 1;
        }
    }
    if (!bspwriter::writeFile(folder + "/self.pak", bspwriter::selfHoldingPak(litRoom().build(), 3))) {
        std::printf("Could not write %s/self.pak\n", folder.c_str());
        return 1;
    }
    return 0;
}
