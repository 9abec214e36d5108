#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/loader.h"
#include "level/texture.h"

namespace levelray {

namespace fixtures {

using bspwriter::BoxTextures;
using bspwriter::Facing;
using bspwriter::LevelWriter;
using bspwriter::TextureImage;

// A 512 x 512 x 256 room around the origin, walls of texture `texture`.
inline void addRoom(LevelWriter& writer, int32_t texture) {
    writer.addBox(Vec3(-256, -256, -128), Vec3(256, 256, 128), texture, Facing::inward);
}

// A lit room seen from an intermission camera, as a level file's bytes;
// `extra` adds faces, textures or entities before it is built.
inline std::vector<uint8_t> litRoom(const std::function<void(LevelWriter&, int32_t wall)>& extra = {}) {
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    addRoom(writer, wall);
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "10 30 0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 64"}});
    if (extra) extra(writer, wall);
    return writer.build();
}

inline Scene build(const LevelWriter& writer) {
    std::vector<uint8_t> bytes = writer.build();
    Scene scene;
    const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
    EXPECT_EQ(error, "");
    return scene;
}

// A file in the test's temporary directory, removed with the object.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& name) : path(testing::TempDir() + name) {}
    ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace fixtures

}  // namespace levelray
