/*
 * Checks the readers of alias models (.mdl) and sprites (.spr) by a round trip: a description is
 * changed, modelwriter turns it into bytes, and the reader must give back the same contents or
 * refuse them with the exact reason. A reader returns a string, empty on success, and fills the
 * model passed to it. The cases cover the contents, the choice of pose, skin image or picture by
 * time, damaged headers and truncated files. The last tests read real model files below the folder
 * named by LEVELRAY_GAME and skip themselves when it is not set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bspwriter/modelwriter.h"
#include "models/alias_model.h"
#include "tests/support/read_file.h"

namespace levelray {

namespace {

using namespace modelwriter;

// A model of two vertices' worth of everything: two skins (the second a
// group of two), a frame and a group of two frames.
AliasModelDesc sampleModel() {
    // The base is a square of four vertices and two triangles with one 4 x 4 skin of index 10 and
    // one plain frame. The groups are added behind these, so plain and grouped parts stand in one
    // file.
    AliasModelDesc m = squareModel(8, 4, 10);
    // Scale and offset differ from axis to axis, so a reader that mixes up the axes, or moves
    // before it scales, gives a wrong position.
    m.scale = Vec3(0.5f, 2.0f, 1.0f);
    m.translate = Vec3(-4, -16, 3);
    m.flags = 8 | 16384;
    m.skins.push_back({true, {std::vector<uint8_t>(16, 20), std::vector<uint8_t>(16, 30)}});
    m.texCoords[2] = {0x20, 3, 3};
    m.triangles[1].facesFront = 0;
    Frame group;
    group.group = true;
    // Vertex 3 is at height 12 in the first pose and 0 in the second, so a mix-up of the two poses
    // shows.
    group.poses = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}},
                   {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    m.frames.push_back(group);
    return m;
}

TEST(AliasModel, ReadsWhatTheWriterWrote) {
    const std::vector<uint8_t> bytes = aliasModel(sampleModel());
    AliasModel m;
    // An ASSERT, because the checks below index into what was read and would run off empty vectors
    // after a refusal.
    ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "");
    EXPECT_EQ(m.flags, 8 | 16384);
    EXPECT_EQ(m.skinWidth, 4);
    EXPECT_EQ(m.skinHeight, 4);
    EXPECT_EQ(m.vertexCount, 4);
    ASSERT_EQ(m.skins.size(), 2u);
    EXPECT_EQ(m.skins[0], std::vector<uint8_t>(16, 10));
    // A group keeps all its images.
    ASSERT_EQ(m.skinImageCount(1), 2u);
    EXPECT_EQ(m.skinImageCount(0), 1u);
    EXPECT_EQ(std::vector<uint8_t>(m.skinImage(1, 0), m.skinImage(1, 0) + 16), std::vector<uint8_t>(16, 20));
    EXPECT_EQ(std::vector<uint8_t>(m.skinImage(1, 1), m.skinImage(1, 1) + 16), std::vector<uint8_t>(16, 30));
    ASSERT_EQ(m.texCoords.size(), 4u);
    EXPECT_TRUE(m.texCoords[2].onSeam);
    EXPECT_FALSE(m.texCoords[1].onSeam);
    EXPECT_EQ(m.texCoords[2].s, 3);
    ASSERT_EQ(m.triangles.size(), 2u);
    EXPECT_TRUE(m.triangles[0].facesFront);
    EXPECT_FALSE(m.triangles[1].facesFront);
    EXPECT_EQ(m.triangles[1].vertex[1], 3);
    ASSERT_EQ(m.frames.size(), 2u);
    // Packed (16, 16, 4) of frame 0 scaled and moved; the group's first pose.
    const Vec3 p = m.position(0, 2);
    // This gives x = 16 x 0.5 - 4 = 4, y = 16 x 2 - 16 = 16 and z = 4 + 3 = 7. The numbers are
    // exact in a float, so plain equality will do.
    EXPECT_EQ(p.x, 16 * 0.5f - 4);
    EXPECT_EQ(p.y, 16 * 2.0f - 16);
    EXPECT_EQ(p.z, 4 + 3.0f);
    EXPECT_EQ(m.position(1, 3).z, 12 + 3.0f);
    ASSERT_EQ(m.poseCount(1), 2u);
    EXPECT_EQ(m.poseCount(0), 1u);
    EXPECT_EQ(m.position(1, 3, 1).z, 0 + 3.0f);  // the group's second pose
}

// The pose and skin image of the moment, with the game's arithmetic: the
// time a double, the interval the file's float (0.1f, a little above 0.1),
// so that at 1.0 a 0.1 s group shows pose 9, not 10.
TEST(AliasModel, PosesAndSkinImagesAtATime) {
    // The expected pose is the time over 0.1f, cut to a whole number, modulo the number of poses.
    // At 1.0 the quotient is just under 10 and cuts to 9, so seven poses give 9 % 7 = 2; at 1.05
    // it cuts to 10, and 10 % 7 = 3.
    const struct {
        size_t poses;
        double time;
        size_t pose;
    } poses[] = {
        {10, 1.0, 9},  {6, 1.0, 3},  {7, 1.0, 2},  {4, 1.0, 1}, {5, 1.0, 4},  // flame, flame2, candle, laser
        {7, 1.05, 3},  {7, 0.0, 0},  {10, 1.25, 2}, {10, 0.95, 9}, {1, 1.0, 0},
    };
    for (const auto& row : poses) {
        SCOPED_TRACE(std::to_string(row.poses) + " poses at " + std::to_string(row.time));
        AliasModelDesc d = squareModel(8, 4, 10);
        Frame group;
        // A single pose is written as a plain frame, not as a group of one, so the row {1, 1.0, 0}
        // covers the ungrouped way.
        group.group = row.poses > 1;
        for (size_t k = 0; k < row.poses; ++k) group.poses.push_back(d.frames[0].poses[0]);
        // Vertex 0 carries the number of its pose as packed height, so the position read below
        // tells which pose it came from.
        for (size_t k = 0; k < row.poses; ++k) group.poses[k][0].z = uint8_t(k);
        // The poses are copies out of d.frames[0], so the frames can be replaced only once the
        // group is filled.
        d.frames = {group};
        const std::vector<uint8_t> bytes = aliasModel(d);
        AliasModel m;
        ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "");
        EXPECT_EQ(m.poseAt(0, row.time), row.pose);
        EXPECT_EQ(m.position(0, 0, m.poseAt(0, row.time)).z, float(row.pose));
    }
    // Skins: slot (int)(10 T) & 3 of four filled from the group in turn.
    const struct {
        // At 1.1 the slot is 11 & 3 = 3; three images fill the four slots as 0, 1, 2, 0, so image
        // 0 shows. At 1.0 the slot is 10 & 3 = 2, which holds image 2 of three but image 0 of two.
        size_t images;
        double time;
        size_t image;
    } skins[] = {{2, 1.0, 0}, {3, 1.0, 2}, {4, 1.0, 2}, {2, 1.1, 1}, {3, 1.1, 0}, {4, 1.1, 3}, {2, 0.3, 1}, {1, 1.1, 0}};
    for (const auto& row : skins) {
        SCOPED_TRACE(std::to_string(row.images) + " images at " + std::to_string(row.time));
        AliasModelDesc d = squareModel(8, 4, 10);
        d.skins = {{row.images > 1, std::vector<std::vector<uint8_t>>(row.images, std::vector<uint8_t>(16, 10))}};
        const std::vector<uint8_t> bytes = aliasModel(d);
        AliasModel m;
        ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "");
        EXPECT_EQ(m.skinImageAt(0, row.time), row.image);
    }
}

TEST(AliasModel, DamagedModelsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. They change the
        // description before it is written, which puts the damage into the bytes of the file.
        void (*change)(AliasModelDesc&);
        const char* reason;
    };
    // A count set here goes into the header while the file keeps its real contents. Two billion
    // skins of 16 bytes come to 32,000,000,000 bytes, more than 32 bits hold, so the size check
    // must not wrap. Vertex 4 of 4 is refused because indices run from 0 to 3. Offset 92 is the
    // 84-byte header plus the 4-byte group mark and the 4-byte count. The empty frame group
    // already fails the length check on the frames, hence the same message as for too many of
    // them.
    const Case cases[] = {
        {"version", [](AliasModelDesc& m) { m.version = 7; }, "version 7 (accepted: 6)"},
        {"no skins", [](AliasModelDesc& m) { m.skinCount = 0; }, "skin count 0 (accepted: 1 or more)"},
        {"skin size", [](AliasModelDesc& m) { m.skinWidth = -4; }, "skin size -4 x 4 (accepted: 1 to 16384 a side)"},
        {"huge skin", [](AliasModelDesc& m) { m.skinWidth = 1 << 20; },
         "skin size 1048576 x 4 (accepted: 1 to 16384 a side)"},
        {"no vertices", [](AliasModelDesc& m) { m.vertexCount = 0; }, "vertex count 0 (accepted: 1 or more)"},
        {"no triangles", [](AliasModelDesc& m) { m.triangleCount = -3; }, "triangle count -3 (accepted: 1 or more)"},
        {"no frames", [](AliasModelDesc& m) { m.frameCount = 0; }, "frame count 0 (accepted: 1 or more)"},
        {"many skins", [](AliasModelDesc& m) { m.skinCount = 2000000000; },
         "2000000000 skins of 16 bytes run past the end"},
        {"many frames", [](AliasModelDesc& m) { m.frameCount = 1000000; },
         "1000000 frames of 4 vertices run past the end"},
        {"vertex index", [](AliasModelDesc& m) { m.triangles[1].vertex[2] = 4; }, "triangle 1 uses vertex 4 of 4"},
        {"negative index", [](AliasModelDesc& m) { m.triangles[0].vertex[0] = -1; }, "triangle 0 uses vertex -1 of 4"},
        {"empty skin group", [](AliasModelDesc& m) { m.skins[0] = {true, {}}; },
         "skin 0 is a group of 0 skins at offset 92"},
        {"empty frame group", [](AliasModelDesc& m) { m.frames[0] = {true, {}}; },
         "1 frames of 4 vertices run past the end"},
    };
    for (const Case& c : cases) {
        AliasModelDesc desc = squareModel(8, 4, 10);
        c.change(desc);
        const std::vector<uint8_t> bytes = aliasModel(desc);
        AliasModel m;
        EXPECT_EQ(readAliasModel(bytes.data(), bytes.size(), m), c.reason) << c.what;
        // A refusal leaves no frames behind, whatever had been read before the damage was found.
        EXPECT_TRUE(m.frames.empty()) << c.what;
    }
    SpriteDesc one;
    one.width = one.height = 1;
    one.pixels = {0};
    // The function needs its namespace here: the variable being declared has the same name, and
    // inside its own initializer the plain name would mean the variable.
    const std::vector<uint8_t> sprite = modelwriter::sprite(one);
    AliasModel m;
    EXPECT_EQ(readAliasModel(sprite.data(), sprite.size(), m), "no alias model (does not begin with IDPO)");
}

// Every cut of a good file is refused, never read past its end (the
// sanitizer builds see any stray read).
TEST(AliasModel, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = aliasModel(sampleModel());
    // The longest cut lacks a single byte, so the reader has to notice even the loss of the last
    // one. Length 0 hands it no bytes at all.
    for (size_t length = 0; length < bytes.size(); ++length) {
        // The cut gets a vector of its own, so a read past its end leaves the allocation instead
        // of landing in the rest of the file.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
        AliasModel m;
        EXPECT_NE(readAliasModel(cut.data(), cut.size(), m), "") << length;
    }
    SpriteDesc s;
    s.group = true;
    s.width = 3;
    s.height = 2;
    s.pixels.assign(6, 1);
    s.more = {std::vector<uint8_t>(6, 2)};  // a second picture to cut through too
    const std::vector<uint8_t> sprite = modelwriter::sprite(s);
    for (size_t length = 0; length < sprite.size(); ++length) {
        const std::vector<uint8_t> cut(sprite.begin(), sprite.begin() + length);
        SpriteModel m;
        EXPECT_NE(readSpriteModel(cut.data(), cut.size(), m), "") << length;
    }
}

TEST(SpriteModel, ReadsFrameZero) {
    // A plain frame and a group holding one picture must read alike, with nothing in `more`.
    for (bool group : {false, true}) {
        SpriteDesc s;
        s.group = group;
        s.left = -2;
        s.top = 1;
        s.width = 3;
        s.height = 2;
        s.pixels = {1, 2, 3, 4, 5, 255};
        const std::vector<uint8_t> bytes = modelwriter::sprite(s);
        SpriteModel m;
        ASSERT_EQ(readSpriteModel(bytes.data(), bytes.size(), m), "");
        EXPECT_EQ(m.type, 2);
        EXPECT_EQ(m.left, -2);
        EXPECT_EQ(m.top, 1);
        EXPECT_EQ(m.width, 3);
        EXPECT_EQ(m.height, 2);
        EXPECT_EQ(m.pixels, s.pixels);
        EXPECT_TRUE(m.more.empty());
        EXPECT_EQ(m.pictureAt(1.0), 0u);
    }
    // A group of three pictures, 0.1 s each: the turn of the moment in the
    // 0.3 s cycle, in the game's float arithmetic (1.0 - 3 x 0.3f is a hair
    // below 0.1, still the first picture's turn).
    SpriteDesc g;
    g.group = true;
    g.width = g.height = 1;
    g.pixels = {7};
    g.more = {{8}, {9}};
    const std::vector<uint8_t> bytes = modelwriter::sprite(g);
    SpriteModel group;
    ASSERT_EQ(readSpriteModel(bytes.data(), bytes.size(), group), "");
    ASSERT_EQ(group.more.size(), 2u);
    // At 1.15 three whole cycles leave about 0.25, the third picture's turn. At 0.3 one cycle is
    // over and the first picture is back.
    const struct {
        double time;
        size_t picture;
    } turns[] = {{0.0, 0}, {0.05, 0}, {0.15, 1}, {0.25, 2}, {1.0, 0}, {1.15, 2}, {0.3, 0}};
    for (const auto& t : turns) {
        EXPECT_EQ(group.pictureAt(t.time), t.picture) << t.time;
        // The pictures hold 7, 8 and 9, so this also proves that picture(0) is the sprite's own
        // image and that the numbering goes on through `more`.
        EXPECT_EQ(group.picture(group.pictureAt(t.time)).pixels[0], 7 + t.picture) << t.time;
    }
    const struct {
        // The rows fill SpriteDesc by position: version, type, frame count, group, left, top,
        // width, height, pixels, further pictures. Moving a field there would put these values
        // into other fields. The 4 x 4 row brings one texel for the sixteen it announces.
        SpriteDesc desc;
        const char* reason;
    } cases[] = {
        {{0, 2, 1, false, 0, 0, 1, 1, {0}, {}}, "version 0 (accepted: 1)"},
        {{1, 2, 0, false, 0, 0, 1, 1, {0}, {}}, "frame count 0 (accepted: 1 or more)"},
        {{1, 2, 1, false, 0, 0, 0, 1, {}, {}}, "frame 0 size 0 x 1 (accepted: 1 to 16384 a side)"},
        {{1, 2, 1, false, 0, 0, 4, 4, {0}, {}}, "frame 0 runs past the end"},
        {{1, 2, 1, false, 1 << 30, 0, 1, 1, {0}, {}},
         "frame 0 is placed 1073741824, 0 from its origin (accepted: at most 16384 each way)"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = modelwriter::sprite(c.desc);
        SpriteModel m;
        EXPECT_EQ(readSpriteModel(bytes.data(), bytes.size(), m), c.reason);
    }
}

// The shared model files of the game folder named by LEVELRAY_GAME.
std::string gameFolder() {
    // getenv gives null for an unset variable, which a std::string must not be built from. Unset
    // and empty look alike to the callers.
    const char* dir = std::getenv("LEVELRAY_GAME");
    return dir ? dir : "";
}

TEST(SharedModels, EveryFileReadsWithItsCounts) {
    const std::string game = gameFolder();
    if (game.empty()) GTEST_SKIP() << "LEVELRAY_GAME is not set";
    const std::filesystem::path progs = std::filesystem::path(game) / "id1" / "progs";
    size_t models = 0, sprites = 0;
    for (const auto& entry : std::filesystem::directory_iterator(progs)) {
        const std::string path = entry.path().string();
        const std::vector<uint8_t> bytes = readFile(path);
        if (entry.path().extension() == ".mdl") {
            AliasModel m;
            // An EXPECT, so a refused file is reported with its path while the others are still
            // read and counted.
            EXPECT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "") << path;
            ++models;
        } else if (entry.path().extension() == ".spr") {
            SpriteModel s;
            EXPECT_EQ(readSpriteModel(bytes.data(), bytes.size(), s), "") << path;
            ++sprites;
        }
    }
    EXPECT_EQ(models, 81u);
    EXPECT_EQ(sprites, 4u);

    // Counts as the game folder's README lists them.
    const struct {
        // A group counts as one frame here: flame2.mdl has 2 frames, though the second holds 7
        // poses.
        const char* file;
        size_t skins;
        int32_t width, height, vertices;
        size_t triangles, frames;
        int32_t flags;
    } rows[] = {
        {"ogre.mdl", 2, 256, 256, 478, 556, 147, 0},    {"soldier.mdl", 1, 296, 194, 613, 886, 114, 0},
        {"fish.mdl", 1, 256, 256, 162, 172, 67, 0},     {"oldone.mdl", 1, 4096, 256, 986, 1156, 67, 0},
        {"armor.mdl", 3, 200, 200, 141, 148, 1, 8},     {"flame2.mdl", 1, 64, 128, 91, 102, 2, 0},
    };
    for (const auto& row : rows) {
        const std::vector<uint8_t> bytes = readFile((progs / row.file).string());
        AliasModel m;
        ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "") << row.file;
        EXPECT_EQ(m.skins.size(), row.skins) << row.file;
        EXPECT_EQ(m.skinWidth, row.width) << row.file;
        EXPECT_EQ(m.skinHeight, row.height) << row.file;
        EXPECT_EQ(m.vertexCount, row.vertices) << row.file;
        EXPECT_EQ(m.triangles.size(), row.triangles) << row.file;
        EXPECT_EQ(m.frames.size(), row.frames) << row.file;
        EXPECT_EQ(m.flags, row.flags) << row.file;
    }
    // The flames' groups at 1.0 as the game's screenshots show them.
    const struct {
        // At 1.0 the step is 9, as in the made-up models above: 9 % 6 = 3, 9 % 7 = 2 and 9 % 5 =
        // 4.
        const char* file;
        size_t frame, poses, pose;
    } groups[] = {{"flame.mdl", 0, 6, 3}, {"flame2.mdl", 1, 7, 2}, {"laser.mdl", 0, 5, 4}};
    for (const auto& row : groups) {
        const std::vector<uint8_t> bytes = readFile((progs / row.file).string());
        AliasModel m;
        ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "") << row.file;
        EXPECT_EQ(m.poseCount(row.frame), row.poses) << row.file;
        EXPECT_EQ(m.poseAt(row.frame, 1.0), row.pose) << row.file;
    }
    const std::vector<uint8_t> globe = readFile((progs / "s_light.spr").string());
    SpriteModel s;
    ASSERT_EQ(readSpriteModel(globe.data(), globe.size(), s), "");
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.type, 2);
}

// The vore stands upright at frame 23 (its head 51 units up) right after
// lying dead at frame 22.
TEST(SharedModels, KnownFramesBounds) {
    const std::string game = gameFolder();
    if (game.empty()) GTEST_SKIP() << "LEVELRAY_GAME is not set";
    const std::vector<uint8_t> bytes = readFile(game + "/id1/progs/shalrath.mdl");
    AliasModel m;
    ASSERT_EQ(readAliasModel(bytes.data(), bytes.size(), m), "");
    // Gives the highest vertex of a frame in its first pose, measured from the model's origin.
    auto topOf = [&](size_t frame) {
        float top = -1e9f;
        for (size_t v = 0; v < size_t(m.vertexCount); ++v) top = std::max(top, m.position(frame, v).z);
        return top;
    };
    // The two neighbouring frames differ by about 59 units in height, so a reader off by a single
    // frame fails here.
    EXPECT_NEAR(topOf(23), 51.4f, 0.5f);
    EXPECT_LT(topOf(22), -7.0f);
    EXPECT_GT(topOf(22), -9.0f);
}

}  // namespace

}  // namespace levelray
