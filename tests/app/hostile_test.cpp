// Hostile level files, output paths and command lines, run through the
// program itself: each ends with exit code 0 and a picture, or 1 and its
// message, never a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "level/bsp.h"
#include "level/entities.h"
#include "tests/app/progress_text.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;

namespace {

// Gives -1 when stat fails, so that a picture that was never written differs from one of 0 bytes;
// the tests below rely on both answers.
long long fileSize(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

// These go into level files as damaged coordinates. Code that sorts them needs std::isnan first,
// since every comparison with NaN except != is false.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Little-endian access to a level held in memory.
struct Bytes {
    // The whole file, header included, so every position used below counts from the start of the
    // file. The accessors index it without a bounds check.
    std::vector<uint8_t> b;

    int32_t get32(size_t at) const { return readInt32(&b[at]); }
    // Writes the lowest byte first whatever the host's byte order. The cast to unsigned keeps the
    // shift well defined for negative values: INT_MIN becomes 00 00 00 80 and -1 becomes FF FF FF
    // FF.
    void put32(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    void put16(size_t at, int16_t v) {
        b[at] = uint8_t(uint16_t(v));
        b[at + 1] = uint8_t(uint16_t(v) >> 8);
    }
    // Copies the bit pattern rather than converting the number, so NaN and the infinities reach
    // the file as they are.
    void putFloat(size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(at, int32_t(bits));
    }
    // The lump directory starts at byte 4, after the version, with 8 bytes a lump: its offset,
    // then its length. Lump 2, for example, has its offset at byte 20 and its length at byte 24.
    int32_t offset(LumpIndex lump) const { return get32(4 + 8 * size_t(lump)); }
    int32_t length(LumpIndex lump) const { return get32(8 + 8 * size_t(lump)); }
    // Whole records only: the division drops a partial record at the end.
    int32_t count(LumpIndex lump, size_t size) const { return length(lump) / int32_t(size); }
    // Changes just the directory entry. The lump's bytes stay where they are and the file keeps
    // its size, so a message that quotes the size stays right.
    void setLump(LumpIndex lump, int32_t offset, int32_t length) {
        put32(4 + 8 * size_t(lump), offset);
        put32(8 + 8 * size_t(lump), length);
    }
    // Turns a record number into a position in the file, without checking that the lump holds that
    // many records.
    size_t record(LumpIndex lump, size_t size, size_t index) const { return size_t(offset(lump)) + size * index; }
    size_t face(size_t i) const { return record(LumpIndex::faces, BspFace::byteSize, i); }
    // Bytes 4 to 7 of a face hold the number of its first surfedge. The result is where that
    // surfedge lies in the file, not its number, so it can be passed straight to get32 and put32.
    size_t firstSurfEdge(size_t face) const { return record(LumpIndex::surfEdges, 4, size_t(get32(this->face(face) + 4))); }
    // The textures lump starts with a count, followed by one 32-bit offset a texture. Those
    // offsets count from the start of the lump, hence the lump's own position is added.
    size_t mipTex(size_t i) const {
        const size_t lump = size_t(offset(LumpIndex::textures));
        return lump + size_t(get32(lump + 4 + 4 * i));
    }
    std::string size() const { return std::to_string(b.size()); }
};

// Pairs a directory index with the name that the expected messages use for that lump.
struct LumpName {
    LumpIndex index;
    const char* name;
};
// Each entry gives three cases in levelCases: an offset at the end of the file, a negative length
// and a negative offset.
const LumpName readLumps[] = {
    {LumpIndex::entities, "entities"}, {LumpIndex::planes, "planes"},       {LumpIndex::textures, "textures"},
    {LumpIndex::vertices, "vertices"}, {LumpIndex::texInfo, "texinfo"},     {LumpIndex::faces, "faces"},
    {LumpIndex::edges, "edges"},       {LumpIndex::surfEdges, "surfedges"}, {LumpIndex::models, "models"},
};

// One run of the program: the file to write and what it must lead to. The name appears only in the
// trace of a failing check.
struct LevelCase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;  // after "Invalid map file: <path>: "; empty when the level renders
};

// Builds every case in memory, mostly from the lit room of the fixtures. Expected messages are put
// together from counts and offsets read out of that room, so they follow the fixture if it
// changes.
std::vector<LevelCase> levelCases() {
    std::vector<LevelCase> cases;
    // Kept const as the reference: positions computed from it hold in each damaged copy too,
    // because the damage overwrites bytes and never moves or resizes anything.
    const Bytes sound{litRoom()};
    // Each case starts from a fresh copy, so damage does not add up and the message names one
    // fault. The damage runs before this returns, which lets the callers capture loop variables by
    // reference.
    auto damaged = [&](const std::string& name, const std::function<void(Bytes&)>& damage, const std::string& message) {
        Bytes level = sound;
        damage(level);
        cases.push_back({name, level.b, message});
    };
    // An empty message is what marks a case as one that must render.
    auto rendered = [&](const std::string& name, std::vector<uint8_t> bytes) {
        cases.push_back({name, std::move(bytes), ""});
    };
    // Repeats the numbers that were put into the directory, signs included: a length of -1 is
    // expected in the message as -1, not as a large unsigned number.
    auto outside = [&](const char* lump, int32_t offset, int32_t length) {
        return std::string(lump) + " lump at offset " + std::to_string(offset) + " with length " +
               std::to_string(length) + " lies outside the file of " + sound.size() + " bytes";
    };

    cases.push_back({"empty file", {}, "file is 0 bytes, too short for the 124-byte header"});
    cases.push_back({"1 byte", {29}, "file is 1 byte, too short for the 124-byte header"});
    // Just long enough to pass the length check. With zeros after the version each lump is empty
    // at offset 0, so the expected complaint is about the lack of a world model and not about a
    // lump's range.
    std::vector<uint8_t> header(BspHeader::byteSize, 0);
    header[0] = 29;
    cases.push_back({"header only", header, "models lump holds no world model"});

    // The first offset past the last byte: 4 bytes from here lie wholly outside, the tightest such
    // case.
    const int32_t end = int32_t(sound.b.size());
    for (const LumpName& lump : readLumps) {
        const int32_t offset = sound.offset(lump.index), length = sound.length(lump.index);
        damaged(std::string(lump.name) + " lump outside the file", [&](Bytes& l) { l.setLump(lump.index, end, 4); },
                outside(lump.name, end, 4));
        // The offset stays valid, so only the sign of the length can give the lump away.
        damaged(std::string(lump.name) + " lump of negative length",
                [&](Bytes& l) { l.setLump(lump.index, offset, -1); }, outside(lump.name, offset, -1));
        damaged(std::string(lump.name) + " lump at a negative offset",
                [&](Bytes& l) { l.setLump(lump.index, INT_MIN, length); }, outside(lump.name, INT_MIN, length));
    }

    // One past the last record of each lump that an index reaches.
    const std::string faces = std::to_string(sound.count(LumpIndex::faces, BspFace::byteSize));
    // Kept as text for the messages. As records count from 0, the count itself is the first number
    // out of range.
    const std::string planes = std::to_string(sound.count(LumpIndex::planes, BspPlane::byteSize));
    const std::string texInfos = std::to_string(sound.count(LumpIndex::texInfo, BspTexInfo::byteSize));
    const int32_t surfEdges = sound.count(LumpIndex::surfEdges, 4);
    const std::string edges = std::to_string(sound.count(LumpIndex::edges, BspEdge::byteSize));
    const std::string vertices = std::to_string(sound.count(LumpIndex::vertices, 12));
    // The first 32-bit value of the textures lump is its number of textures.
    const int32_t textures = sound.get32(size_t(sound.offset(LumpIndex::textures)));
    const int32_t models = sound.count(LumpIndex::models, BspModel::byteSize);
    // Model 0, the world, is the first record of its lump.
    const size_t world = size_t(sound.offset(LumpIndex::models));
    const size_t face0 = sound.face(0);
    // Bytes 10 and 11 of a face hold its texinfo number. It is read rather than taken as 0, since
    // the writer decides which record face 0 uses.
    const int16_t face0TexInfo = readInt16(&sound.b[face0 + 10]);
    const size_t texInfo0 = sound.record(LumpIndex::texInfo, BspTexInfo::byteSize, size_t(face0TexInfo));
    const int32_t surfEdge0 = sound.get32(sound.firstSurfEdge(0));
    // The sign of a surfedge gives the direction in which the edge is walked and its size the
    // edge: both 7 and -7 mean edge 7. An edge is two 16-bit vertex numbers, 4 bytes in all.
    const size_t edge0 = sound.record(LumpIndex::edges, 4, size_t(surfEdge0 < 0 ? -surfEdge0 : surfEdge0));
    // Byte 60 of a model is its number of faces. The message names the last face inclusively: a
    // world of 6 faces raised to 7 would read "faces 0..6 of 6".
    damaged("face one past the faces lump", [&](Bytes& l) { l.put32(world + 60, l.get32(world + 60) + 1); },
            "model 0 uses faces 0.." + faces + " of " + faces);
    // The plane number is the first 16-bit field of a face.
    damaged("plane one past", [&](Bytes& l) { l.put16(face0, int16_t(std::stoi(planes))); },
            "face 0 uses plane " + planes + " of " + planes);
    damaged("texinfo one past", [&](Bytes& l) { l.put16(face0 + 10, int16_t(std::stoi(texInfos))); },
            "face 0 uses texinfo " + texInfos + " of " + texInfos);
    // Face 0 has four edges, so starting 3 before the end puts only its last one outside. With 24
    // surfedges it would use 21..24 of 24.
    damaged("surfedge one past", [&](Bytes& l) { l.put32(face0 + 4, surfEdges - 3); },
            "face 0 uses surfedges " + std::to_string(surfEdges - 3) + ".." + std::to_string(surfEdges) + " of " +
                std::to_string(surfEdges));
    damaged("edge one past", [&](Bytes& l) { l.put32(l.firstSurfEdge(0), std::stoi(edges)); },
            "face 0 uses edge " + edges + " of " + edges);
    // Both ends of the edge are changed, so the bad vertex is met whichever way face 0 walks it.
    damaged("vertex one past",
            [&](Bytes& l) {
                l.put16(edge0, int16_t(std::stoi(vertices)));
                l.put16(edge0 + 2, int16_t(std::stoi(vertices)));
            },
            "face 0 uses vertex " + vertices + " of " + vertices);
    // The texture number follows the two texture axes with their shifts, eight floats or 32 bytes.
    damaged("texture one past", [&](Bytes& l) { l.put32(texInfo0 + 32, textures); },
            "face 0 uses texinfo " + std::to_string(face0TexInfo) + " with texture " + std::to_string(textures) +
                " of " + std::to_string(textures));
    const int32_t texturesLength = sound.length(LumpIndex::textures);
    // Models count from 0, so the count names one that does not exist. Unlike a bad index in a
    // face, this must not stop the level from rendering.
    rendered("brush model one past", litRoom([&](LevelWriter& w, int32_t) {
                 w.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(models)}});
             }));

    // A face uses the texture, so its size of zero also reaches the code that draws it.
    rendered("miptex of 0 x 0", litRoom([](LevelWriter& w, int32_t) {
                 const int32_t zero = w.addTexture(TextureImage{"zero", 0, 0, {}});
                 w.addFace({{-64, 200, -64}, {-64, 200, 64}, {64, 200, 64}}, zero);
             }));
    // A Quake sky texture holds two layers side by side, and half of a width of 1 is 0 in whole
    // numbers.
    rendered("sky of 1 x 1", litRoom([](LevelWriter& w, int32_t) {
                 const int32_t sky = w.addTexture(TextureImage{"sky1", 1, 1, {5}});
                 w.addFace({{-64, 200, -64}, {-64, 200, 64}, {64, 200, 64}}, sky);
             }));
    {
        Bytes big{litRoom()};
        const size_t mip = big.mipTex(0);
        // Width and height lie at bytes 16 and 20, after the 16-byte name. 65536 x 65536 is 2^32,
        // which wraps to 0 in 32 bits, so a size check done in 32 bits would find that the image
        // fits.
        big.put32(mip + 16, 65536);
        big.put32(mip + 20, 65536);
        cases.push_back({"miptex of 65536 x 65536", big.b,
                         "texture 0 (wall) image of 65536 x 65536 texels at offset " +
                             std::to_string(big.get32(mip + 24)) + " runs outside the textures lump of " +
                             std::to_string(texturesLength) + " bytes"});
    }

    // Non-finite geometry: the face is left out, the level renders.
    const std::vector<Vec3> seen = {{200, -64, -64}, {200, -64, 64}, {200, 64, 64}};
    for (float bad : {nan, inf, -inf}) {
        // NaN is tested first: bad > 0 is false for it, so it would otherwise be labelled "-inf".
        const std::string what = std::isnan(bad) ? "NaN" : (bad > 0 ? "inf" : "-inf");
        // A single coordinate of one corner is enough; the other two corners stay finite.
        rendered(what + " vertex", litRoom([&](LevelWriter& w, int32_t wall) {
                     std::vector<Vec3> corners = seen;
                     corners[1].y = bad;
                     w.addFace(corners, wall);
                 }));
        // The face is written with sound corners and its plane damaged afterwards in the finished
        // bytes, so the normal is the only thing wrong with it.
        Bytes normal{litRoom([&](LevelWriter& w, int32_t wall) { w.addFace(seen, wall); })};
        // The face added by the callback is taken to be the last of the lump, behind those of the
        // room.
        const size_t lastFace = size_t(normal.count(LumpIndex::faces, BspFace::byteSize) - 1);
        const int16_t plane = readInt16(&normal.b[normal.face(lastFace)]);
        // A plane record begins with its normal, so this replaces the x component.
        normal.putFloat(normal.record(LumpIndex::planes, BspPlane::byteSize, size_t(plane)), bad);
        rendered(what + " normal", normal.b);
        // The bad value goes into one component of each axis and into the first shift; the corners
        // stay sound.
        rendered(what + " texture axes", litRoom([&](LevelWriter& w, int32_t wall) {
                     bspwriter::FaceDesc face;
                     face.corners = seen;
                     face.texture = wall;
                     face.hasAxes = true;
                     face.axes = {Vec3(bad, 0, 0), bad, Vec3(0, bad, 1), 0.0f};
                     w.addFace(face);
                 }));
    }

    // The text stops after a complete origin, inside the second entity.
    rendered("entity lump without a closing brace", litRoom([](LevelWriter& w, int32_t) {
                 w.setEntityText("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_intermission\"\n"
                                 "\"origin\" \"0 0 0\"\n");
             }));
    // Read from quote to quote, the origin's value runs on over the brace up to the quote before
    // the last classname, which leaves that word bare at the end of the text.
    rendered("entity lump without a closing quote", litRoom([](LevelWriter& w, int32_t) {
                 w.setEntityText("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n"
                                 "\"origin\" \"0 0 64\n}\n{\n\"classname");
             }));
    {
        // 72 MB of records from 2 MB of text: well inside the memory budget.
        std::string tiny;
        for (int i = 0; i < 1000000; ++i) tiny += "{}";
        rendered("a million tiny entities", litRoom([&](LevelWriter& w, int32_t) { w.setEntityText(tiny); }));
    }
    // The values fail at different widths: 1e39, 1e40 and 1e300 fit a double but not a float,
    // 1e400 not even a double, and 99999999999 is past the largest 32-bit int, 2147483647.
    rendered("numbers beyond float and int range", litRoom([](LevelWriter& w, int32_t) {
                 w.addEntity({{"classname", "worldspawn"}, {"light", "1e39"}});
                 w.addEntity({{"classname", "info_intermission"}, {"origin", "1e40 -1e40 1e300"}, {"mangle", "1e39 0 0"}});
                 w.addEntity({{"classname", "light"}, {"origin", "0 0 99999999999999999999999999999999999999999"},
                              {"light", "-1e50"}, {"target", "t"}, {"angle", "1e400"}});
                 // 3.4e38 is still a finite float, just below the limit, but squaring it
                 // overflows. As the target of the light above, it takes part in working out a
                 // direction.
                 w.addEntity({{"classname", "info_null"}, {"origin", "3.4e38 -3.4e38 3.4e38"}, {"targetname", "t"}});
                 w.addEntity({{"classname", "func_door"}, {"model", "*99999999999"}, {"delay", "-99999999999"}});
             }));
    return cases;
}

// Few pixels and single rays, as the program runs once a case. The 8 x 6 here is repeated in the
// expected file size below, so change both together.
const std::vector<std::string> renderFlags = {"-w", "8", "-h", "6", "--shadows", "1", "--occlusion", "1", "-j", "2"};

}  // namespace

// Each case runs the program as a process of its own, so a crash in one shows up as a wrong exit
// code and the others still run.
TEST(HostileInput, LevelFilesEndWithAPictureOrTheirMessage) {
    // The process number keeps test runs that go on at the same time from overwriting each other's
    // files.
    const std::string level = testing::TempDir() + "levelray_hostile_" + std::to_string(::getpid()) + ".bsp";
    const std::string picture = testing::TempDir() + "levelray_hostile_" + std::to_string(::getpid()) + ".tga";
    for (const LevelCase& c : levelCases()) {
        SCOPED_TRACE(c.name);
        // Stops the test if the write fails; otherwise the program could read the level of the
        // case before.
        ASSERT_TRUE(writeBytes(level, c.bytes));
        // A picture left by the case before would satisfy the size check of a render that wrote
        // nothing, and would fail the check that a refused level leaves no file.
        std::remove(picture.c_str());
        std::vector<std::string> arguments = {"-i", level, "-o", picture};
        arguments.insert(arguments.end(), renderFlags.begin(), renderFlags.end());
        const Outcome o = runLevelray(arguments);
        if (c.message.empty()) {
            EXPECT_EQ(o.code, 0);
            // The whole output is compared, so an unexpected warning fails the case as well.
            EXPECT_EQ(o.output, "Starting tracing scene\n" + completeBar() + "Trace complete\n");
            // 231 bytes, of which 8 x 6 pixels at 4 bytes each make 192.
            EXPECT_EQ(fileSize(picture), 18 + 21 + 8 * 6 * 4);
        } else {
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.output, "Invalid map file: " + level + ": " + c.message + "\n");
            // A refused level must leave no output file at all, not even an empty one.
            EXPECT_EQ(fileSize(picture), -1);
        }
    }
    std::remove(level.c_str());
    std::remove(picture.c_str());
}

// Surface templates with _deviance make an area light on every piece of
// their faces, each tracing every shadow ray: past the budget of shadow rays
// a point may trace, the later ones are lit as points, with a note, and the
// picture is the same on any number of threads. Under it, no note.
TEST(HostileInput, SurfaceTemplatesWithDevianceStayWithinTheirShadowRays) {
    const TempFolder folder("levelray_deviance");
    const std::string dir = folder.path.string();
    // Writes a lit room with the given number of surface templates and returns its path.
    auto level = [&](const std::string& name, int templates) {
        const std::string path = dir + "/" + name + ".bsp";
        writeBytes(path, litRoom([&](LevelWriter& w, int32_t) {
                       // Each makes 64 copies: 16 on the floor and the ceiling, 8 on each wall.
                       for (int i = 0; i < templates; ++i)
                           w.addEntity({{"classname", "light"}, {"origin", "0 0 0"}, {"_surface", "wall"},
                                        {"_deviance", "8"}, {"light", "100"}});
                   }));
        return path;
    };
    // At 64 lights a template, 20 templates make 1280 lights and 2 make 128, one level on either
    // side of the budget.
    const std::string many = level("deviance_many", 20), few = level("deviance_few", 2);
    // The level's own keys, so that the budget's note is the run's first line.
    const std::string run = " -w 8 -h 6 --lighting full --light-settings level --occlusion 0 -o ";
    // This run and the next differ only in their threads and the output's name, so any difference
    // between the pictures comes from the threading.
    const Outcome one = runLevelray("-i " + quoted(many) + run + quoted(dir + "/many1.tga") + " -j 1");
    const Outcome seven = runLevelray("-i " + quoted(many) + run + quoted(dir + "/many7.tga") + " -j 7");
    ASSERT_EQ(one.code, 0) << one.output;
    ASSERT_EQ(seven.code, 0) << seven.output;
    // 1280 - 461 leaves 819 soft lights. That agrees with ten rays a light: 819 x 10 = 8190 stays
    // within 8192, while one more would make 8200. The command line sets no --shadows, so the
    // figures rest on the rays used without it.
    const std::string note = "Soft shadows left out: 461 of the 1280 lights with _deviance of " + many +
                             " are lit as points; the rest would take a point past 8192 shadow rays\n";
    // Only the start is compared, because the progress output follows the note.
    EXPECT_EQ(one.output.substr(0, note.size()), note);
    EXPECT_EQ(seven.output.substr(0, note.size()), note);
    // Both runs ended with code 0 above, so this compares finished pictures, byte for byte.
    EXPECT_EQ(readFile(dir + "/many1.tga"), readFile(dir + "/many7.tga"));
    const Outcome under = runLevelray("-i " + quoted(few) + run + quoted(dir + "/few.tga"));
    EXPECT_EQ(under.code, 0);
    EXPECT_EQ(under.output.find("Soft shadows"), std::string::npos) << under.output;
}

// Each row must end with code 1 and exactly its printed text. The text also shows how far the
// program came: only a row that begins with the rendered output got as far as tracing.
TEST(HostileInput, PathsThatAreNoFiles) {
    const std::string level = testing::TempDir() + "levelray_hostile_paths_" + std::to_string(::getpid()) + ".bsp";
    ASSERT_TRUE(writeBytes(level, litRoom()));
    const std::string dir = testing::TempDir();
    const std::string missing = testing::TempDir() + "levelray_no_such_folder/out.tga";
    // The full output of a successful render, expected ahead of the error when only the final
    // write fails. Writes to /dev/full always fail for lack of space.
    const std::string rendered = "Starting tracing scene\n" + completeBar() + "Trace complete\n";
    struct Row {
        std::string input, output;
        std::string printed;
    } rows[] = {
        // A folder is a batch of levels, whose pictures need {level} in their names.
        {dir, "out.tga", "Parse failed: --input of a folder or archive needs {level} in --output\n"},
        {level + "/inside", "out.tga", "Could not open map file: " + level + "/inside: Not a directory\n"},
        {"/dev/null", "out.tga", "Could not open map file: /dev/null: Not a regular file\n"},
        // An output that cannot be written fails before the level is loaded.
        {level, dir, "Could not write to file: " + dir + ": Is a directory\n"},
        {level, missing, "Could not write to file: " + missing + ": folder " + testing::TempDir() + "levelray_no_such_folder does not exist\n"},
        {dir, missing, "Parse failed: --input of a folder or archive needs {level} in --output\n"},
        // A device is written as it is, after the render.
        {level, "/dev/full", rendered + "Could not write to file: /dev/full: No space left on device\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input + " -> " + row.output);
        std::vector<std::string> arguments = {"-i", row.input, "-o", row.output};
        arguments.insert(arguments.end(), renderFlags.begin(), renderFlags.end());
        const Outcome o = runLevelray(arguments);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.printed);
    }
    std::remove(level.c_str());
}

// Every flag with extreme values: the parse names the fault exactly, and a
// command line that parses goes on to the (missing) level.
TEST(HostileInput, EveryFlagWithExtremeValues) {
    // The kind decides which rule below gives the expected error; a flag takes no value at all.
    enum Kind { text, integer, number, flag };
    struct Flag {
        const char* name;
        Kind kind;
        // Values that parse but are refused: the accepted range, for the
        // largest and the smallest int.
        const char* maxRange;
        // A null range means the value is accepted: --detail refuses 2147483647 with "at most
        // 1024" but lets -2147483648 through.
        const char* minRange;
    };
    // Each flag meets each value in a run of its own: 17 flags by 8 values make 136 runs.
    const Flag flags[] = {
        {"input", text, nullptr, nullptr},
        {"output", text, nullptr, nullptr},
        {"width", integer, "0 to 65535", "0 to 65535"},
        {"height", integer, "0 to 65535", "0 to 65535"},
        {"detail", integer, "at most 1024", nullptr},
        {"occlusion", integer, nullptr, nullptr},
        {"occlusion-strength", integer, nullptr, nullptr},
        {"shadows", integer, nullptr, nullptr},
        {"ambient", number, nullptr, nullptr},
        {"threads", integer, "1 to 1024", "1 to 1024"},
        {"camera", integer, nullptr, nullptr},
        {"camera-list", flag, nullptr, nullptr},
        {"gamma", number, nullptr, nullptr},
        {"quality", integer, "1 to 100", "1 to 100"},
        {"all-cameras", flag, nullptr, nullptr},
        {"quiet", flag, nullptr, nullptr},
        {"help", flag, nullptr, nullptr},
    };
    // Serves two ends: a number far beyond any range, and a file name longer than the system
    // allows.
    const std::string huge(100000, '7');
    const std::string values[] = {"2147483647", "-2147483648", "nan", "inf", "-inf", "1e40", "", huge};
    // Never created by this test, so a command line that parses ends at opening the level. That is
    // why huge ray counts can be tried here without a long render.
    const std::string level = testing::TempDir() + "levelray_hostile_missing.bsp";

    for (const Flag& f : flags) {
        const std::string flagToken = std::string("--") + f.name;
        for (const std::string& value : values) {
            // Shortened so that a failure does not print all 100000 digits.
            SCOPED_TRACE(flagToken + " [" + value.substr(0, 20) + "]");
            // The only two values in the list that are whole numbers within the range of an int.
            const bool isInt = value == "2147483647" || value == "-2147483648";
            // The level that the program is expected to open; it changes only when --input itself
            // is tested with a usable value.
            std::string input = level;
            std::string error;  // the parse failure, or empty
            switch (f.kind) {
                case text:
                    // For a text flag a leading dash starts another flag, so "-inf" and
                    // "-2147483648" leave it without an argument. Number flags do take such
                    // values.
                    if (!value.empty() && value[0] == '-') {
                        error = "Flag requires an argument: " + flagToken;
                    } else if (value.empty()) {
                        // The empty value replaces the path given earlier on the command line, so
                        // the result is the same as giving none.
                        error = f.name == std::string("input") ? "No map file specified" : "No image file specified";
                    } else if (f.name == std::string("input")) {
                        input = value;
                    } else {
                        error = "Unknown picture format for --output " + value +
                                " (accepted: .tga, .png, .jpg, .jpeg, .webp)";
                    }
                    break;
                case integer:
                    // Everything but the two ints and "1e40" is no integer: nan, both infinities,
                    // the empty string and the long row of sevens.
                    if (!isInt && value != "1e40") {
                        error = "No valid integer argument for flag: " + flagToken;
                    } else if (const char* range = value[0] == '-' ? f.minRange : f.maxRange; range && isInt) {
                        // The sign of the value picks the range that is quoted. Without one the
                        // error stays empty and the run is expected to reach the level.
                        error = "Value out of range for flag " + flagToken + ": " + value + " (accepted: " + range + ")";
                    }
                    break;
                case number:
                    // Two refusals are told apart: 1e40, the empty string and the long row of
                    // sevens are no valid number, while nan and the infinities parse but are not
                    // finite.
                    if (value == "1e40" || value.empty() || value == huge)
                        error = "No valid number argument for flag: " + flagToken;
                    else if (!isInt)
                        error = "Value out of range for flag " + flagToken + ": " + value + " (accepted: finite numbers)";
                    break;
                case flag:
                    // The value is left over as an argument of its own, even when it is empty, and
                    // even after --help.
                    error = "Unparsed argument: " + value;
                    break;
            }
            // The tested flag comes last, after a valid -i and -o, so its value takes the place of
            // the earlier one when it is --input or --output.
            const Outcome o = runLevelray({"-i", level, "-o", "out.tga", flagToken, value});
            // No run can succeed: it ends either at the parse or at a level that cannot be opened.
            EXPECT_EQ(o.code, 1);
            const bool tooLong = value == huge;
            if (!error.empty())
                EXPECT_EQ(o.output, "Parse failed: " + error + "\n");
            else if (f.name == std::string("output") && tooLong)
                EXPECT_EQ(o.output, "Could not write to file: " + value + ": File name too long\n");
            else
                EXPECT_EQ(o.output, "Could not open map file: " + input + ": " +
                                        (input == huge ? "File name too long" : "No such file or directory") + "\n");
        }
    }
}

}  // namespace levelray
