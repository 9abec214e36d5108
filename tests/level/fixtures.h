#pragma once

#include <gtest/gtest.h>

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
