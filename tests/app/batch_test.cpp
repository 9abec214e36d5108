#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bspwriter/demo_level.h"
#include "bspwriter/pakwriter.h"
#include "level/bsp.h"
#include "level/entities.h"
#include "tests/support/decode.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/read_file.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string shell(const std::string& text) { return "'" + text + "'"; }

// Small and quick, with shadow and occlusion rays so the random draws count.
const std::string renderFlags = " -w 32 -h 24 --shadows 1 --occlusion 2 -j 2";

// A lit room with a block in it, and no camera yet.
LevelWriter litRoom() {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 7));
    writer.addBox(Vec3(-40, -40, -128), Vec3(40, 40, -20), writer.addSolidTexture("block", 16, 16, 200),
                  Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}, {"light", "40"}});
    writer.addEntity({{"classname", "light"}, {"origin", "100 60 80"}, {"light", "300"}});
    return writer;
}

// A lit room with two intermission cameras, the second one with a roll.
LevelWriter twoViews() {
    LevelWriter writer = litRoom();
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "200 -150 60"}, {"mangle", "15 147 0"}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "-180 100 -30.5"}, {"mangle", "-10 -45 7"}});
    return writer;
}

// A level with neither an intermission camera nor a player start, like the
// item models of the game's archives.
LevelWriter noViewpoint() {
    LevelWriter writer;
    writer.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), writer.addSolidTexture("box", 16, 16, 100), Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    return writer;
}

Bytes damaged() {
    Bytes bytes = twoViews().build();
    bytes[8 + 8 * 7 + 3] = 0x7f;  // faces lump length far past the end
    return bytes;
}

// Every regular file below `root`, by path relative to it.
std::map<std::string, Bytes> filesBelow(const std::string& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = readFile(entry.path().string());
    }
    return files;
}

class Batch : public testing::Test {
protected:
    void SetUp() override {
        dir = testing::TempDir() + "levelray_batch_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
              "_" + std::to_string(::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The folder of levels: fixtures, one without a viewpoint, one damaged,
    // a file that is no level, and the shared levels when they are named.
    // Returns the level files by name.
    std::map<std::string, Bytes> makeFolder(const std::string& folder) {
        std::map<std::string, Bytes> levels = {
            {"views.bsp", twoViews().build()},
            {"sub/demo.bsp", bspwriter::makeDemoLevel().build()},
            {"sub/deeper/b_item.bsp", noViewpoint().build()},
            {"broken.BSP", damaged()},
        };
        if (const char* shared = std::getenv("LEVELRAY_LEVELS")) {
            for (const auto& entry : fs::directory_iterator(shared)) {
                if (entry.path().extension() == ".bsp")
                    levels["shared/" + entry.path().filename().string()] = readFile(entry.path().string());
            }
        }
        for (const auto& [name, bytes] : levels) writeBytes(folder + "/" + name, bytes);
        writeBytes(folder + "/sub/readme.txt", {'h', 'i'});
        return levels;
    }

    std::string dir;
};

std::string nameOf(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace

TEST_F(Batch, FolderAndArchiveRenderEveryLevelSkipAndReport) {
    const std::string folder = dir + "/levels";
    const std::map<std::string, Bytes> levels = makeFolder(folder);
    bspwriter::PakWriter pak;
    for (const auto& [name, bytes] : levels) pak.add("maps/" + name, bytes);
    pak.add("maps/readme.txt", {'h', 'i'});
    const std::string archive = dir + "/pak0.pak";
    ASSERT_TRUE(pak.writeFile(archive));

    // Sorted paths as the folder run lists them.
    std::vector<std::string> sorted;
    for (const auto& entry : levels) sorted.push_back(folder + "/" + entry.first);
    std::sort(sorted.begin(), sorted.end());

    struct Source {
        std::string input;
        std::string prefix;  // of each level's shown path
    } sources[] = {{folder, folder + "/"}, {archive, archive + "/maps/"}};
    std::map<std::string, Bytes> first;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.input);
        const std::string out = dir + "/out_" + nameOf(source.input);
        fs::create_directories(out);
        const Outcome o = runLevelray("-i " + shell(source.input) + " -o " + shell(out + "/{level}.tga") +
                                      renderFlags);
        EXPECT_EQ(o.code, 1) << "one level failed";

        std::string expected;
        size_t i = 0;
        for (const std::string& path : sorted) {
            const std::string name = path.substr(folder.size() + 1);
            const std::string shown = source.prefix + name;
            ++i;
            if (name == "broken.BSP") {
                expected += "Invalid map file: " + shown + ": faces lump at offset ";
                continue;  // the rest of the message belongs to the loader
            }
            // brick01 of the shared levels has no viewpoint either.
            if (name == "sub/deeper/b_item.bsp" || name == "shared/brick01.bsp") {
                expected += shown + " skipped: no intermission camera or player start\n";
                continue;
            }
            expected += "[" + std::to_string(i) + "/" + std::to_string(sorted.size()) + "] " + shown + " camera 0 -> " +
                        out + "/" + nameOf(name) + ".tga\n";
        }
        const size_t skipped = levels.count("shared/brick01.bsp") ? 2 : 1;
        const size_t rendered = sorted.size() - 1 - skipped;
        // Compare line by line without the progress bars and the loader's detail.
        std::string printed;
        const std::string output = withoutRunSummary(o.output);
        for (size_t at = 0; at < output.size();) {
            size_t end = output.find('\n', at);
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(at, end - at);
            at = end + 1;
            if (line.find_first_not_of(".0123456789% ") == std::string::npos) continue;
            // The shared levels lit by their compiler alone get a note of their own.
            if (line.rfind("The picture is nearly black", 0) == 0) continue;
            const size_t detail = line.find(": faces lump at offset ");
            if (detail != std::string::npos) {
                printed += line.substr(0, detail + 23);
                continue;
            }
            printed += line + "\n";
        }
        EXPECT_EQ(printed, expected + "Rendered " + std::to_string(rendered) + " pictures of " +
                               std::to_string(rendered) + " levels (" + std::to_string(skipped) + " skipped, 1 failed)\n");

        // Each picture is the one a run on that level alone writes.
        const std::map<std::string, Bytes> pictures = filesBelow(out);
        EXPECT_EQ(pictures.size(), rendered);
        for (const auto& [file, bytes] : pictures) {
            SCOPED_TRACE(file);
            if (!first.empty()) {
                EXPECT_TRUE(first[file] == bytes) << "the archive's picture equals the folder's";
                continue;
            }
            const auto level = std::find_if(sorted.begin(), sorted.end(),
                                            [&](const std::string& p) { return nameOf(p) + ".tga" == file; });
            ASSERT_NE(level, sorted.end());
            const std::string single = dir + "/single.tga";
            const Outcome alone = runLevelray("-i " + shell(*level) + " -o " + shell(single) + renderFlags);
            ASSERT_EQ(alone.code, 0);
            EXPECT_TRUE(readFile(single) == bytes);
        }
        if (first.empty()) first = pictures;
    }

    // The camera list: one line per level, failures reported.
    const Outcome listed = runLevelray("-l -i " + shell(archive));
    EXPECT_EQ(listed.code, 1);
    EXPECT_NE(listed.output.find("2 " + archive + "/maps/views.bsp\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("1 " + archive + "/maps/sub/demo.bsp\n"), std::string::npos);
    EXPECT_NE(listed.output.find("Invalid map file: " + archive + "/maps/broken.BSP: "), std::string::npos);
}

TEST_F(Batch, ShardsTogetherWriteTheFilesOfOneRun) {
    const std::string folder = dir + "/levels";
    makeFolder(folder);
    // A second level named "views": the whole run fails the later one in its
    // sorted list, and so must the shard that holds it.
    writeBytes(folder + "/sub/deeper/views.bsp", bspwriter::makeDemoLevel().build());
    const std::string flags = renderFlags + " -a -q";
    fs::create_directories(dir + "/whole");
    fs::create_directories(dir + "/parts");
    const Outcome whole = runLevelray("-i " + shell(folder) + " -o " + shell(dir + "/whole/{level}_{camera}.png") + flags);
    EXPECT_EQ(whole.code, 1);
    const std::map<std::string, Bytes> reference = filesBelow(dir + "/whole");
    EXPECT_GE(reference.size(), 2u);

    // The count of failed levels on a run's closing line.
    auto failedCount = [](const std::string& output) {
        const size_t at = output.rfind(" skipped, ");
        return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 10);
    };
    EXPECT_EQ(failedCount(whole.output), 2) << whole.output;

    constexpr int shards = 3;
    int failed = 0;
    for (int k = 1; k <= shards; ++k) {
        const Outcome part = runLevelray("-i " + shell(folder) + " -o " + shell(dir + "/parts/{level}_{camera}.png") +
                                         flags + " --shard " + std::to_string(k) + "/" + std::to_string(shards));
        // Quiet: only a line for each failure, the closing line and each
        // failure again after it.
        const int partFailed = failedCount(part.output);
        const size_t lines = size_t(std::count(part.output.begin(), part.output.end(), '\n'));
        EXPECT_EQ(lines, size_t(1 + 2 * partFailed)) << part.output;
        EXPECT_EQ(part.code, partFailed > 0 ? 1 : 0);
        EXPECT_EQ(part.output.rfind("Rendered ", 0) == 0, partFailed == 0) << part.output;
        failed += partFailed;
    }
    EXPECT_EQ(failed, failedCount(whole.output));
    EXPECT_TRUE(filesBelow(dir + "/parts") == reference);
}

TEST_F(Batch, AllCamerasEqualEachCamera) {
    std::vector<std::string> levels = {dir + "/views.bsp"};
    ASSERT_TRUE(twoViews().writeFile(levels[0]));
    if (const char* shared = std::getenv("LEVELRAY_LEVELS")) levels.push_back(std::string(shared) + "/pd_gravity.bsp");
    for (const std::string& level : levels) {
        SCOPED_TRACE(level);
        const Outcome all = runLevelray("-i " + shell(level) + " -a -o " + shell(dir + "/all_{camera}.tga") + renderFlags);
        EXPECT_EQ(all.code, 0);
        EXPECT_NE(all.output.find("[1/1] " + level + " camera 1 -> " + dir + "/all_1.tga\n"), std::string::npos);
        EXPECT_NE(withoutRunSummary(all.output).find("Rendered 2 pictures of 1 levels (0 skipped, 0 failed)\n"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(dir + "/all_2.tga"));
        for (int c = 0; c < 2; ++c) {
            const std::string one = dir + "/one.tga";
            ASSERT_EQ(runLevelray("-i " + shell(level) + " -c " + std::to_string(c) + " -o " + shell(one) + renderFlags)
                          .code,
                      0);
            EXPECT_TRUE(readFile(one) == readFile(dir + "/all_" + std::to_string(c) + ".tga")) << "camera " << c;
        }
    }

    // Outputs that cannot be written are reported one by one and the run goes on.
    const std::string missing = dir + "/no/such";
    const Outcome failed =
        runLevelray("-i " + shell(levels[0]) + " -a -q -o " + shell(missing + "/{camera}/p.tga") + renderFlags);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(withoutRunSummary(failed.output),
              "Could not write to file: " + missing + "/0/p.tga: folder " + dir + "/no does not exist\n"
              "Could not write to file: " + missing + "/1/p.tga: folder " + dir + "/no does not exist\n"
              "Rendered 0 pictures of 0 levels (0 skipped, 1 failed)\n");
    // When all go to one folder that cannot be written, the run ends before
    // anything is loaded.
    const Outcome early = runLevelray("-i " + shell(dir) + " -o " + shell(missing + "/{level}_{camera}.tga") + renderFlags);
    EXPECT_EQ(early.code, 1);
    EXPECT_EQ(early.output, "Could not write to file: " + missing + "/views_0.tga: folder " + dir + "/no does not exist\n");
    EXPECT_FALSE(fs::exists(dir + "/no"));
    // A folder that can be written, but the first picture's name is taken by a
    // directory: that picture fails alone and the others are written.
    const std::string shots = dir + "/shots";
    fs::create_directories(shots + "/views_0.tga");
    const Outcome first = runLevelray("-i " + shell(levels[0]) + " -a -q -o " + shell(shots + "/views_{camera}.tga") +
                                      renderFlags);
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(withoutRunSummary(first.output), "Could not write to file: " + shots + "/views_0.tga: Is a directory\n"
                            "Rendered 1 pictures of 1 levels (0 skipped, 1 failed)\n");
    ASSERT_EQ(runLevelray("-i " + shell(levels[0]) + " -c 1 -o " + shell(dir + "/one.tga") + renderFlags).code, 0);
    EXPECT_TRUE(readFile(shots + "/views_1.tga") == readFile(dir + "/one.tga"));
    EXPECT_EQ(filesBelow(shots).size(), 1u) << "no trial file is left";
}

// A view given on the command line is the camera with that origin and mangle.
TEST_F(Batch, ViewOfACamerasOriginAndMangleIsThatCamera) {
    struct Level {
        std::string path;
        std::vector<std::string> views;  // "origin mangle" of each intermission camera
    };
    std::vector<Level> levels = {{dir + "/views.bsp", {}}};
    ASSERT_TRUE(twoViews().writeFile(levels[0].path));
    if (const char* shared = std::getenv("LEVELRAY_LEVELS")) levels.push_back({std::string(shared) + "/pd_gravity.bsp", {}});
    for (Level& level : levels) {
        const Bytes bytes = readFile(level.path);
        const LevelLumps lumps(bytes.data(), bytes.size());
        for (const Entity& e : parseEntities(lumps.entityText, lumps.entityLength)) {
            if (e.has(EntityKey::classname) && e.get(EntityKey::classname).value == "info_intermission")
                level.views.push_back(e.get(EntityKey::origin).value + " " +
                                      (e.has(EntityKey::mangle) ? e.get(EntityKey::mangle).value : "0 0 0"));
        }
        ASSERT_EQ(level.views.size(), 2u) << level.path;
    }

    for (const Level& level : levels) {
        for (size_t c = 0; c < level.views.size(); ++c) {
            std::string commas = level.views[c];
            std::replace(commas.begin(), commas.end(), ' ', ',');
            SCOPED_TRACE(level.path + " view " + level.views[c]);
            const std::string camera = dir + "/camera.tga", view = dir + "/view.tga", listed = dir + "/commas.tga";
            const std::string flags = renderFlags + " -w 48";  // not 4:3, so the aspect fit shows
            ASSERT_EQ(runLevelray("-i " + shell(level.path) + " -c " + std::to_string(c) + " -o " + camera + flags).code, 0);
            const Outcome o = runLevelray("-i " + shell(level.path) + " --view " + shell(level.views[c]) + " -o " + view + flags);
            ASSERT_EQ(o.code, 0) << o.output;
            ASSERT_EQ(runLevelray("-i " + shell(level.path) + " -c 1 --view " + shell(commas) + " -o " + listed + flags).code, 0);
            EXPECT_TRUE(readFile(view) == readFile(camera));
            EXPECT_TRUE(readFile(listed) == readFile(camera));
        }
    }

    // A wider field of view sees more: the picture changes, and both ends of the range render.
    const std::string level = shell(levels[0].path);
    ASSERT_EQ(runLevelray("-i " + level + " -o " + dir + "/plain.tga" + renderFlags).code, 0);
    for (const char* fov : {"1", "120", "179"}) {
        SCOPED_TRACE(fov);
        ASSERT_EQ(runLevelray("-i " + level + " --fov " + fov + " -o " + dir + "/fov.tga" + renderFlags).code, 0);
        EXPECT_FALSE(readFile(dir + "/fov.tga") == readFile(dir + "/plain.tga"));
    }
}

TEST_F(Batch, FormatsByExtensionAndRefusals) {
    const std::string level = dir + "/views.bsp";
    ASSERT_TRUE(twoViews().writeFile(level));
    // Each format decodes to the TGA's pixels: PNG exactly, the lossy ones
    // closely (the mean difference per channel, out of 255).
    const std::string flags = " -w 96 -h 72 --shadows 2 --occlusion 4 -j 2";
    ASSERT_EQ(runLevelray("-i " + shell(level) + " -o " + shell(dir + "/p.tga") + flags).code, 0);
    const Image reference = decodeTga(readFile(dir + "/p.tga"));
    ASSERT_EQ(reference.width, 96);
    // Far from black, so that a small difference means something.
    EXPECT_GT(meanDifference(reference, Image(96, 72)), 20.0);
    struct Row {
        const char* file;
        Image (*decode)(const std::vector<uint8_t>&);
        double limit;  // 0: equal
    } rows[] = {
        {"p.png", decodePng, 0},        {"p.JPG", decodeJpeg, 3},
        {"p.jpeg", decodeJpeg, 3},
#ifdef LEVELRAY_HAVE_WEBP
        {"p.webp", decodeWebp, 3},      {"q100.webp", decodeWebp, 0},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string out = dir + "/" + row.file;
        const std::string quality = row.file[0] == 'q' ? " --quality 100" : "";
        const Outcome o = runLevelray("-i " + shell(level) + " -o " + shell(out) + flags + quality);
        EXPECT_EQ(o.code, 0) << o.output;
        const Image decoded = row.decode(readFile(out));
        ASSERT_EQ(decoded.width, reference.width);
        ASSERT_EQ(decoded.height, reference.height);
        if (row.limit == 0) {
            EXPECT_TRUE(decoded.pixels == reference.pixels);
        } else {
            EXPECT_LT(meanDifference(decoded, reference), row.limit);
        }
    }

    // Refused before the level is read: nothing is written, and a folder of
    // levels needs {level} in the output.
    const std::string gif = dir + "/p.gif";
    const Outcome unknown = runLevelray("-i " + shell(dir + "/missing.bsp") + " -o " + shell(gif));
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.output, "Parse failed: Unknown picture format for --output " + gif +
                                  " (accepted: .tga, .png, .jpg, .jpeg, .webp)\n");
    EXPECT_FALSE(fs::exists(gif));
    const Outcome folder = runLevelray("-i " + shell(dir) + " -o " + shell(dir + "/x.png"));
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.output, "Parse failed: --input of a folder or archive needs {level} in --output\n");
    EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

}  // namespace levelray

namespace levelray {

// Member names are the archive's own text: every line printed stays one
// printable line, and the picture's name is made of the same escaped text.
TEST_F(Batch, NamesFoundInArchivesAndFoldersAreEscaped) {
    const std::map<std::string, Bytes> levels = {
        {"red\x1b[31m.bsp", twoViews().build()},
        {"two\nlines.bsp", damaged()},
        {"b_{camera}.bsp", noViewpoint().build()},
        {"red\x1b[31m.lit", {'j', 'u', 'n', 'k'}},  // a colour file that cannot be used
    };
    bspwriter::PakWriter pak;
    for (const auto& [name, bytes] : levels) pak.add("maps/" + name, bytes);
    const std::string archive = dir + "/pak0.pak";
    ASSERT_TRUE(pak.writeFile(archive));
    const std::string folder = dir + "/levels";
    for (const auto& [name, bytes] : levels) writeBytes(folder + "/maps/" + name, bytes);

    for (const std::string& input : {archive, folder}) {
        SCOPED_TRACE(input);
        const std::string out = dir + "/out_" + nameOf(input);
        fs::create_directories(out);
        const Outcome o = runLevelray("-i " + shell(input) + " --lighting baked -o " + shell(out + "/{level}.tga") +
                                      renderFlags);
        EXPECT_EQ(o.code, 1);
        // Every line printable: no byte below 0x20 but the line ends.
        for (char c : o.output) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << o.output;
        EXPECT_NE(o.output.find("Invalid map file: " + input + "/maps/two\\nlines.bsp: "), std::string::npos)
            << o.output;
        EXPECT_NE(o.output.find("Ignoring colour light of " + input + "/maps/red\\x1b[31m.lit: "), std::string::npos)
            << o.output;
        EXPECT_NE(o.output.find("[2/3] " + input + "/maps/red\\x1b[31m.bsp camera 0 -> " + out + "/red\\x1b[31m.tga\n"),
                  std::string::npos)
            << o.output;
        EXPECT_TRUE(fs::exists(out + "/red\\x1b[31m.tga"));

        const Outcome listed = runLevelray("-l -i " + shell(input));
        EXPECT_NE(listed.output.find("2 " + input + "/maps/red\\x1b[31m.bsp\n"), std::string::npos) << listed.output;
        EXPECT_EQ(listed.output.find('\x1b'), std::string::npos) << listed.output;

        // A view stands in for the missing viewpoint; the level's name is kept as
        // it is, placeholder text and all.
        const Outcome viewed = runLevelray("-i " + shell(input) + " -q -a --view '0 -60 0 0 90' -o " +
                                           shell(out + "/v_{level}_{camera}.tga") + renderFlags);
        EXPECT_EQ(viewed.code, 1);
        EXPECT_NE(withoutRunSummary(viewed.output).find("Rendered 2 pictures of 2 levels (0 skipped, 1 failed)\n"),
                  std::string::npos)
            << viewed.output;
        EXPECT_TRUE(fs::exists(out + "/v_b_{camera}_0.tga"));
    }
}

}  // namespace levelray

namespace levelray {

// A write that fails part way leaves the previous picture, in every format,
// and says why.
TEST_F(Batch, EveryFormatFailsWholeOrNotAtAll) {
    const std::string level = dir + "/views.bsp";
    ASSERT_TRUE(twoViews().writeFile(level));
    std::vector<std::string> files = {"p.png", "p.jpg"};
#ifdef LEVELRAY_HAVE_WEBP
    files.push_back("p.webp");
    files.push_back("q.webp");  // lossless
#endif
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string out = dir + "/" + file;
        const std::string flags = renderFlags + (file[0] == 'q' ? " --quality 100" : "");
        ASSERT_EQ(runLevelray("-i " + shell(level) + " -o " + shell(out) + flags).code, 0);
        const Bytes before = readFile(out);
        // Every picture here is larger than 100 bytes.
        const Outcome o = runLevelray("-i " + shell(level) + " -o " + shell(out) + flags + " -w 64 -h 48",
                                      "prlimit --fsize=100");
        EXPECT_EQ(o.code, 1);
        const std::string tail = "Trace complete\nCould not write to file: " + out + ": File too large\n";
        ASSERT_GE(o.output.size(), tail.size()) << o.output;
        EXPECT_EQ(o.output.substr(o.output.size() - tail.size()), tail);
        EXPECT_TRUE(readFile(out) == before);
    }
    EXPECT_EQ(filesBelow(dir).size(), files.size() + 1);
}

}  // namespace levelray

namespace levelray {

namespace {

// The lit room of twoViews with `cameras` intermission cameras, each looking
// its own way; `turn` sets this level's ways apart from another's.
Bytes manyViews(int cameras, int turn) {
    LevelWriter writer = litRoom();
    for (int c = 0; c < cameras; ++c)
        writer.addEntity({{"classname", "info_intermission"},
                          {"origin", "0 0 40"},
                          {"mangle", "20 " + std::to_string(turn + 31 * c) + " 0"}});
    return writer.build();
}

}  // namespace

// Two pictures of one run that come to the same file: the later fails and
// the earlier stays, as with two levels of one name.
TEST_F(Batch, APictureNeverReplacesOneOfTheSameRun) {
    struct Level {
        std::string name;
        int cameras;
    };
    struct Case {
        const char* what;
        std::vector<Level> levels;  // in sorted order
        std::string output;         // below the output folder
        std::vector<std::string> folders;  // made below it first
        std::vector<std::pair<std::string, std::string>> links;  // made below it first: name, target
        std::string refused;        // the picture refused, below the output folder
        std::string first;          // the level and camera that wrote it, as the message names them
        std::string kept;           // the file holding the earlier picture
        int camera;                 // of the first level, the picture kept
        std::string end;
    } cases[] = {
        {"placeholders run together", {{"a", 11}, {"a1", 2}}, "{level}{camera}.tga", {}, {}, "a10.tga", "a.bsp camera 10",
         "a10.tga", 10, "Rendered 12 pictures of 2 levels (0 skipped, 1 failed)\n"},
        {"another spelling", {{"a", 1}, {"b", 1}}, "{level}/../p{camera}.tga", {"a", "b"}, {}, "b/../p0.tga",
         "a.bsp camera 0", "p0.tga", 0, "Rendered 1 pictures of 1 levels (0 skipped, 1 failed)\n"},
        {"a link", {{"a", 1}, {"b", 1}}, "{level}{camera}.tga", {}, {{"b0.tga", "a0.tga"}}, "b0.tga", "a.bsp camera 0",
         "a0.tga", 0, "Rendered 1 pictures of 1 levels (0 skipped, 1 failed)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string levels = dir + "/levels_" + std::to_string(&c - cases);
        const std::string out = dir + "/out_" + std::to_string(&c - cases) + "/";
        for (size_t i = 0; i < c.levels.size(); ++i)
            writeBytes(levels + "/" + c.levels[i].name + ".bsp", manyViews(c.levels[i].cameras, 40 * int(i)));
        fs::create_directories(out);
        for (const std::string& folder : c.folders) fs::create_directories(out + folder);
        for (const auto& [link, target] : c.links) fs::create_symlink(target, out + link);

        const Outcome o = runLevelray("-i " + shell(levels) + " -a -q -o " + shell(out + c.output) + renderFlags);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(withoutRunSummary(o.output), "Could not write to file: " + out + c.refused + ": already written in this run by " +
                                levels + "/" + c.first + "\n" + c.end);
        const std::string single = dir + "/single.tga";
        ASSERT_EQ(runLevelray("-i " + shell(levels + "/a.bsp") + " -c " + std::to_string(c.camera) + " -o " +
                              shell(single) + renderFlags)
                      .code,
                  0);
        EXPECT_TRUE(readFile(out + c.kept) == readFile(single));
    }
}

// An archive named like a level is read as the archive it is, given alone and
// found in a folder.
TEST_F(Batch, AnArchiveNamedLikeALevelIsReadByItsFirstBytes) {
    const std::string folder = dir + "/lv";
    writeBytes(folder + "/loose.bsp", twoViews().build());
    bspwriter::PakWriter pak;
    pak.add("maps/demo.bsp", bspwriter::makeDemoLevel().build());
    pak.add("maps/views.bsp", twoViews().build());
    ASSERT_TRUE(pak.writeFile(folder + "/pack.bsp"));

    const Outcome all = runLevelray("-l -i " + shell(folder));
    EXPECT_EQ(all.code, 0) << all.output;
    EXPECT_EQ(all.output, "2 " + folder + "/loose.bsp\n1 " + folder + "/pack.bsp/maps/demo.bsp\n2 " + folder +
                              "/pack.bsp/maps/views.bsp\n");
    const Outcome alone = runLevelray("-l -i " + shell(folder + "/pack.bsp"));
    EXPECT_EQ(alone.code, 0) << alone.output;
    EXPECT_EQ(alone.output, "1 " + folder + "/pack.bsp/maps/demo.bsp\n2 " + folder + "/pack.bsp/maps/views.bsp\n");
}

}  // namespace levelray
