#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "bspwriter/pakwriter.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace {

namespace fs = std::filesystem;
using bspwriter::Facing;
using bspwriter::LevelWriter;

// A lit room with an ogre in it, seen from one camera.
std::vector<uint8_t> ogreRoom() {
    LevelWriter w;
    const int32_t wall = w.addSolidTexture("wall", 16, 16, 20);
    w.addBox(Vec3(-128, -128, 0), Vec3(128, 128, 128), wall, Facing::inward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "light"}, {"origin", "0 0 100"}, {"light", "300"}});
    w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 100"}, {"mangle", "90 0 0"}});
    w.addEntity({{"classname", "monster_ogre"}, {"origin", "0 0 30"}});
    return w.build();
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The lines of a run without its progress bars.
std::string linesOf(const std::string& output) {
    std::string lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find_first_not_of(".0123456789% ") != std::string::npos) lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

const std::string small = " -w 16 -h 12 -j 2 --shadows 0 --occlusion 0";

// The output with the time of its closing line written as `time`; any
// other form of closing line is left as it is, and fails the comparison.
std::string withRunTimeAs(const std::string& output, const std::string& time) {
    std::string result;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        const std::string closing = closingWithoutTime(line);
        result += (closing.empty() ? line : closing + " in " + time + " s") + (end < output.size() ? "\n" : "");
        start = end + 1;
    }
    return result;
}

}  // namespace

// A level's notes follow its own line, the closing line tells the run's
// time, and the failures are listed once more after it, --quiet or not.
TEST(BatchLines, NotesAfterTheirLevelTimeAndFailuresAgain) {
    const TempFolder folder("levelray_batch_lines");
    const std::string lv = folder / "lv", out = folder / "out";
    writeBytes(lv + "/a.bsp", ogreRoom());
    std::vector<uint8_t> cut = ogreRoom();
    cut.resize(200);
    writeBytes(lv + "/b.bsp", cut);
    writeBytes(lv + "/c.bsp", ogreRoom());
    fs::create_directories(out);
    const std::string run = "-i " + quoted(lv) + " -o " + quoted(out + "/{level}.tga") + " --lighting baked" + small;

    const Outcome o = runLevelray(run);
    EXPECT_EQ(o.code, 1);
    const std::string noGame = ": point entities are left out (--game DIR names one)\n";
    const std::string lines = linesOf(o.output);
    const size_t failure = lines.find("Invalid map file: " + lv + "/b.bsp: ");
    ASSERT_NE(failure, std::string::npos) << lines;
    const std::string reason = lines.substr(failure, lines.find('\n', failure) - failure);
    const std::string timed = withRunTimeAs(lines, "TIME");
    EXPECT_EQ(timed, "[1/3] " + lv + "/a.bsp camera 0 -> " + out + "/a.tga\n" + "No game folder beside " + lv +
                         "/a.bsp" + noGame + reason + "\n" + "[3/3] " + lv + "/c.bsp camera 0 -> " + out + "/c.tga\n" +
                         "No game folder beside " + lv + "/c.bsp" + noGame +
                         "Rendered 2 pictures of 2 levels (0 skipped, 1 failed) in TIME s\n" + "Failed: " + lv +
                         "/b.bsp: " + reason + "\n");

    // Quiet: the failure, the closing line and the failure again.
    const Outcome quiet = runLevelray(run + " -q");
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(withRunTimeAs(quiet.output, "TIME"), reason + "\nRendered 2 pictures of 2 levels (0 skipped, 1 failed) in TIME s\n" +
                                                      "Failed: " + lv + "/b.bsp: " + reason + "\n");

    // A run without failures lists none.
    fs::remove(lv + "/b.bsp");
    const Outcome clean = runLevelray(run + " -q");
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(withRunTimeAs(clean.output, "TIME"), "Rendered 2 pictures of 2 levels (0 skipped, 0 failed) in TIME s\n");
}

// {path} keeps levels of one name apart, making the folders it names below
// the output's folder; {level} fails the later one and says so.
TEST(BatchLines, PathKeepsLevelsOfOneNameApart) {
    const TempFolder folder("levelray_batch_path");
    const std::string in = folder / "in", shots = folder / "shots";
    writeBytes(in + "/id/start.bsp", ogreRoom());
    writeBytes(in + "/start.bsp", ogreRoom());
    bspwriter::PakWriter pak;
    pak.add("maps/start.bsp", ogreRoom());
    ASSERT_TRUE(pak.writeFile(in + "/copper0.pak"));
    fs::create_directories(shots);

    const Outcome byLevel = runLevelray("-i " + quoted(in) + " -q -o " + quoted(shots + "/{level}.tga") + small);
    EXPECT_EQ(byLevel.code, 1);
    const std::string taken = " is taken by an earlier level ({path} in --output keeps both)";
    EXPECT_NE(byLevel.output.find("Could not write to file: " + shots + "/start.tga: level name \"start\" of " + in +
                                  "/id/start.bsp" + taken + "\n"),
              std::string::npos)
        << byLevel.output;
    EXPECT_NE(byLevel.output.find("level name \"start\" of " + in + "/start.bsp" + taken + "\n"), std::string::npos);

    fs::remove_all(shots);
    fs::create_directories(shots);
    const Outcome byPath = runLevelray("-i " + quoted(in) + " -q -o " + quoted(shots + "/{path}.tga") + small);
    EXPECT_EQ(byPath.code, 0) << byPath.output;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(shots))
        written.push_back(fs::relative(entry.path(), shots).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"copper0.pak", "copper0.pak/maps", "copper0.pak/maps/start.tga",
                                                 "id", "id/start.tga", "start.tga"}));
    EXPECT_EQ(readFile(shots + "/id/start.tga"), readFile(shots + "/start.tga"));

    // {path} inside an archive given as input, and as a folder of its own.
    const Outcome inPak = runLevelray("-i " + quoted(in + "/copper0.pak") + " -a -q -o " +
                                      quoted(shots + "/pak/{path}/{camera}.tga") + small);
    EXPECT_EQ(inPak.code, 1) << "the folder before {path} is not made";
    EXPECT_NE(inPak.output.find("folder " + shots + "/pak does not exist"), std::string::npos) << inPak.output;
    fs::create_directories(shots + "/pak");
    EXPECT_EQ(runLevelray("-i " + quoted(in + "/copper0.pak") + " -a -q -o " +
                          quoted(shots + "/pak/{path}/{camera}.tga") + small)
                  .code,
              0);
    EXPECT_TRUE(fs::is_regular_file(shots + "/pak/maps/start/0.tga"));
}

// A gallery page in a folder that does not exist is refused at once, naming it.
TEST(BatchLines, MissingFolderOfTheGalleryIsNamed) {
    const TempFolder folder("levelray_batch_gallery");
    writeBytes(folder / "lv/a.bsp", ogreRoom());
    const Outcome o = runLevelray("-i " + quoted(folder / "lv") + " -o " + quoted(folder / "{level}.tga") +
                                  " --gallery " + quoted(folder / "site/index.html") + small);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.output, "Could not write to file: " + folder / "site/index.html" + ": folder " + folder / "site" +
                            " does not exist\n");
    EXPECT_FALSE(fs::exists(folder / "a.tga"));
}

}  // namespace levelray
