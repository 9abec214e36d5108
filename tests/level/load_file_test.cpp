/*
 * Exercises loadLevelFile on real files: what a good level puts into the scene, what a failed load
 * reports, and what it leaves untouched. Levels come from twoViews and are written to temporary
 * files, some of them cut short or given another beginning first. Scenes from marked start with
 * values that no test level produces, so it shows whether a load replaced them. Cameras leave the
 * loader with a square view and are fitted to the image size in a second step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/support/level_fixtures.h"

namespace levelray {

using namespace fixtures;

namespace {

// The worldspawn light of 51 is expected as an ambient of 51 / 255 = 0.2.
LevelWriter twoViews() {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    writer.addEntity({{"classname", "worldspawn"}, {"light", "51"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "8 0 0"}, {"mangle", "0 90 0"}});
    return writer;
}

// A scene that a failed load must leave alone.
Scene marked() {
    // Three cameras and an ambient of 0.75 differ from the 2 and 0.2 that twoViews gives, so a
    // scene left alone and a scene that was loaded cannot be confused.
    Scene scene;
    scene.cameras.resize(3);
    scene.lights.ambient = 0.75f;
    return scene;
}

}  // namespace

TEST(LoadLevelFile, CamerasAreSquareUntilFittedToTheImage) {
    TempFile file("two_views.bsp");
    ASSERT_TRUE(twoViews().writeFile(file.path));
    const float scale = std::tan(1.0471667f) * 0.5f;
    struct Size {
        int32_t width, height;
    } sizes[] = {{320, 240}, {200, 200}, {100, 300}};
    for (const Size& size : sizes) {
        // Starting from a marked scene shows that a successful load replaces the old cameras
        // instead of adding to them: 2 are expected, not 5.
        Scene scene = marked();
        const Status result = loadLevelFile(file.path, scene).status;
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.message, "");
        ASSERT_EQ(scene.cameras.size(), 2u);
        EXPECT_EQ(scene.lights.ambient, 0.2f);
        for (const Camera& camera : scene.cameras) EXPECT_EQ(camera.upScale, scale);
        // Fitting keeps the horizontal scale and multiplies the vertical one by height / width:
        // 0.75 for 320 x 240, 1 for 200 x 200 and 3 for 100 x 300. It must come after the load,
        // which does not know the image size.
        fitCamerasToImage(scene.cameras, size.width, size.height);
        for (const Camera& camera : scene.cameras) {
            EXPECT_EQ(camera.rightScale, scale);
            EXPECT_EQ(camera.upScale, scale * (float(size.height) / float(size.width)));
        }
    }
    Scene scene;
    ASSERT_TRUE(loadLevelFile(file.path, scene).status.ok());
    fitCamerasToImage(scene.cameras, 320, 240);
    // A fixed number beside the formula: tan(1.0471667) / 2 is about 0.86596, and 0.75 of that is
    // 0.64947.
    EXPECT_NEAR(scene.cameras[1].upScale, 0.64947f, 1e-5f);
}

TEST(LoadLevelFile, FailuresLeaveTheSceneAlone) {
    TempFile damaged("damaged.bsp");
    std::vector<uint8_t> bytes = twoViews().build();
    // 200 bytes keep the whole 124-byte header but cut off the data its entries point to, so the
    // failure is about a lump and not about the header.
    bytes.resize(200);
    FILE* out = std::fopen(damaged.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    TempFile huge("huge.bsp");
    out = std::fopen(huge.path.c_str(), "wb");
    std::fclose(out);
    // 2^31 = 2147483648 is the smallest size that is refused, one more than a signed 32-bit number
    // can hold.
    std::filesystem::resize_file(huge.path, uint64_t(1) << 31);  // sparse: takes no space

    struct Case {
        std::string path;
        Status::Code status;
        std::string message;
    } cases[] = {
        {testing::TempDir() + "no_such_level.bsp", Status::Code::notFound,
         "Could not open map file: " + testing::TempDir() + "no_such_level.bsp"},
        {testing::TempDir(), Status::Code::notFound, "Could not open map file: " + testing::TempDir()},  // a directory
        {damaged.path, Status::Code::invalid, "Invalid map file: " + damaged.path + ": "},
        {huge.path, Status::Code::invalid,
         "Invalid map file: " + huge.path + ": file is 2147483648 bytes; files of 2 GiB or more are not supported"},
    };
    for (const Case& c : cases) {
        Scene scene = marked();
        const Status result = loadLevelFile(c.path, scene).status;
        EXPECT_EQ(result.code, c.status) << c.path;
        // The expected text is only the beginning of the message, because the system's reason or
        // the details of the damage may follow.
        EXPECT_EQ(result.message.substr(0, c.message.size()), c.message) << c.path;
        EXPECT_EQ(scene.cameras.size(), 3u) << c.path;
        EXPECT_EQ(scene.lights.ambient, 0.75f) << c.path;
    }
}


// A file of another kind that fails to load is named for what it begins
// with; a damaged level or archive keeps its own reason.
TEST(LoadLevelFile, AFileThatIsNoLevelSaysWhatItBeginsWith) {
    const std::vector<uint8_t> level = twoViews().build();
    // Gives a level cut to 200 bytes whose first bytes are replaced by `head`. Heads that contain
    // zero bytes are passed with an explicit length, since a plain literal would end at the first
    // zero.
    auto damagedAs = [&](const std::string& head) {
        std::vector<uint8_t> bytes(level.begin(), level.begin() + 200);
        std::copy(head.begin(), head.end(), bytes.begin());
        return bytes;
    };
    std::vector<uint8_t> palette(768);
    // i / 3 is the colour number, so every sixteenth colour is 0 and the others are 15. Bytes 0 to
    // 2 are 0 and byte 3 is 15, which gives the "00 00 00 0f" in the reason.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i / 3 % 16 == 0 ? 0 : 15);
    struct Case {
        std::vector<uint8_t> bytes;
        std::string reason;  // after "Invalid map file: PATH: "
    } cases[] = {
        {palette, "not a Quake 1 level (it begins with 00 00 00 0f)"},
        {damagedAs("IDPO"), "not a Quake 1 level (it begins with \"IDPO\", a model file)"},
        {damagedAs("IDSP"), "not a Quake 1 level (it begins with \"IDSP\", a sprite file)"},
        {damagedAs("WAD2"), "not a Quake 1 level (it begins with \"WAD2\", a texture file)"},
        {damagedAs("IBSP"), "not a Quake 1 level (it begins with \"IBSP\", a Quake 2 or Quake 3 level)"},
        {damagedAs(std::string("\x1e\0\0\0", 4)), "not a Quake 1 level (it begins with 1e 00 00 00, a Half-Life level)"},
        {damagedAs("<!DO"), "not a Quake 1 level (it begins with \"<!DO\")"},
        // The formats read keep the reason of their damage.
        {damagedAs(std::string("\x1d\0\0\0", 4)), "entities lump at offset"},
        {damagedAs("BSP2"), "entities lump at offset"},
        {{'a', 'b'}, "file is 2 bytes, too short for the 124-byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The file is removed at the end of each round, so the next case can use the same name.
        TempFile file("not_a_level.bsp");
        FILE* out = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
        std::fclose(out);
        Scene scene;
        const Status result = loadLevelFile(file.path, scene).status;
        EXPECT_EQ(result.code, Status::Code::invalid);
        const std::string expected = "Invalid map file: " + file.path + ": " + c.reason;
        EXPECT_EQ(result.message.substr(0, expected.size()), expected);
    }
    // A sound level is loaded whatever its version says.
    TempFile file("version_28.bsp");
    std::vector<uint8_t> bytes = level;
    // Byte 0 is the low byte of the version. The first bytes only serve to explain a load that
    // failed, so an unusual version must not turn a readable level away.
    bytes[0] = 28;
    FILE* out = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    Scene scene;
    EXPECT_TRUE(loadLevelFile(file.path, scene).status.ok());
}

}  // namespace levelray
