// The plan view: a picture looking straight down on the whole level.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "level/palette.h"
#include "tests/support/decode.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;

namespace {

constexpr uint8_t floorColour = 40, ceilingColour = 250 - 40, wallColour = 100, markerColour = 140;

// A room 512 long in x and 256 in y, its floor, ceiling and walls each of
// one colour, a marker block in its +x +y corner, a light, a player start,
// no light baked in (so baked lighting shows the textures as they are).
LevelWriter markedRoom(bool withViewpoint = true) {
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, wallColour);
    const int32_t floor = writer.addSolidTexture("floor", 16, 16, floorColour);
    const int32_t ceiling = writer.addSolidTexture("ceiling", 16, 16, ceilingColour);
    writer.addBox(Vec3(0, 0, 0), Vec3(512, 256, 128), {wall, wall, wall, wall, floor, ceiling}, Facing::inward);
    writer.addBox(Vec3(416, 176, 0), Vec3(496, 240, 48), writer.addSolidTexture("marker", 16, 16, markerColour),
                  Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "light"}, {"origin", "256 128 100"}, {"light", "300"}});
    if (withViewpoint) writer.addEntity({{"classname", "info_player_start"}, {"origin", "64 64 24"}});
    return writer;
}

struct Pixel {
    int b, g, r;
};

Pixel at(const Image& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

bool isColour(const Pixel& p, uint8_t index) {
    const uint8_t* c = &quakePalette[index * 3];
    return std::abs(p.r - c[0]) <= 1 && std::abs(p.g - c[1]) <= 1 && std::abs(p.b - c[2]) <= 1;
}

bool isBlack(const Pixel& p) { return p.r == 0 && p.g == 0 && p.b == 0; }

}  // namespace

TEST(Overview, LooksDownOnTheFloorsWithTheLevelFittedAndCentred) {
    TempFolder dir("levelray_overview_fit");
    ASSERT_TRUE(markedRoom().writeFile(dir / "room.bsp"));
    const Outcome run = runLevelray("-i " + quoted(dir / "room.bsp") + " -o " + quoted(dir / "plan.tga") +
                                    " --overview --lighting baked -w 64 -h 64 -j 2 -q");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const Image image = decodeTga(readFile(dir / "plan.tga"));
    ASSERT_EQ(image.width, 64);
    // 512 x 256 in a square picture: the room spans every column and the
    // middle half of the rows, from row 16 to row 47.
    int marker = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const Pixel p = at(image, x, y);
            if (y < 15 || y > 48) {
                EXPECT_TRUE(isBlack(p));
                continue;
            }
            EXPECT_FALSE(isColour(p, ceilingColour));
            if (isColour(p, markerColour)) {
                ++marker;
                // +x is to the right, +y at the top.
                EXPECT_GE(x, 48);
                EXPECT_LT(y, 32);
            }
        }
    }
    EXPECT_GT(marker, 20);
    for (int y = 17; y < 47; ++y) EXPECT_FALSE(isBlack(at(image, 0, y))) << "row " << y;
    EXPECT_TRUE(isColour(at(image, 16, 32), floorColour));

    // The box a file records for its world may reach far past its faces (a
    // shared level's spans seven times its width): the faces decide.
    std::vector<uint8_t> bytes = markedRoom().build();
    const size_t models = bytes[4 + 8 * 14] | bytes[5 + 8 * 14] << 8 | bytes[6 + 8 * 14] << 16;
    const float far = 30000.0f;
    std::memcpy(&bytes[models + 12], &far, 4);  // the world's maxs.x
    writeBytes(dir / "wide.bsp", bytes);
    ASSERT_EQ(runLevelray("-i " + quoted(dir / "wide.bsp") + " -o " + quoted(dir / "wide.tga") +
                          " --overview --lighting baked -w 64 -h 64 -j 2 -q")
                  .code,
              0);
    EXPECT_EQ(readFile(dir / "wide.tga"), readFile(dir / "plan.tga"));
}

TEST(Overview, EveryLightingAndTheBatchNameOverview) {
    TempFolder dir("levelray_overview_batch");
    ASSERT_TRUE(markedRoom().writeFile(dir / "room.bsp"));
    ASSERT_TRUE(markedRoom(false).writeFile(dir / "b_item.bsp"));
    const std::string flags = " -w 40 -h 30 --shadows 1 --occlusion 2 --ambient 0.5 -j 2";

    // Traced: the floor is lit.
    Outcome run = runLevelray("-i " + quoted(dir / "room.bsp") + " -o " + quoted(dir / "one.tga") +
                              " --overview -q" + flags);
    ASSERT_EQ(run.code, 0) << run.output;
    const Image traced = decodeTga(readFile(dir / "one.tga"));
    ASSERT_EQ(traced.width, 40);
    EXPECT_FALSE(isBlack(at(traced, 10, 15)));
    // Full: the compiler's light from the level's light, computed.
    run = runLevelray("-i " + quoted(dir / "room.bsp") + " -o " + quoted(dir / "full.tga") +
                      " --overview --lighting full -q" + flags);
    ASSERT_EQ(run.code, 0) << run.output;
    const Image full = decodeTga(readFile(dir / "full.tga"));
    ASSERT_EQ(full.width, 40);
    EXPECT_FALSE(isBlack(at(full, 10, 15)));

    // Every camera, then the plan view as camera "overview"; a level without
    // a viewpoint still has its plan view.
    const std::string levels = dir / "levels";
    std::filesystem::create_directories(levels);
    ASSERT_TRUE(markedRoom().writeFile(levels + "/room.bsp"));
    ASSERT_TRUE(markedRoom(false).writeFile(levels + "/b_item.bsp"));
    run = runLevelray("-i " + quoted(levels) + " -o " + quoted(dir / "{level}_{camera}.tga") +
                      " --all-cameras --overview" + flags);
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("[1/2] " + levels + "/b_item.bsp camera overview -> " + (dir / "b_item_overview.tga")),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Rendered 3 pictures of 2 levels (0 skipped, 0 failed)"), std::string::npos)
        << run.output;
    EXPECT_EQ(readFile(dir / "room_overview.tga"), readFile(dir / "one.tga"));
    EXPECT_FALSE(readFile(dir / "room_0.tga").empty());
    EXPECT_NE(readFile(dir / "room_0.tga"), readFile(dir / "one.tga"));
    EXPECT_TRUE(readFile(dir / "b_item_0.tga").empty());

    // Without --all-cameras the plan view is the picture, whatever --camera says.
    run = runLevelray("-i " + quoted(levels) + " -o " + quoted(dir / "{level}.tga") + " --overview -c 3 -q" + flags);
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(readFile(dir / "room.tga"), readFile(dir / "one.tga"));
}

}  // namespace levelray
