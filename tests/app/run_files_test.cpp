// What a run reads and writes, seen through the program: no picture over
// another input of the run, no message in a picture or an input, no
// success without a level, no raw control bytes from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "tests/app/progress_text.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

const std::string small = " -w 8 -h 6 --shadows 0 --occlusion 0 -j 1";

}  // namespace

// Links in the output folder lead to other files of the batch: a later
// level, the archive of a level, the colour file of an earlier one. Each
// such picture is refused, naming the output and the input; the rest of the
// batch goes on and every input stays as it was.
TEST(RunFiles, ABatchNeverWritesOverAnotherOfItsInputs) {
    const TempFolder folder("levelray_batch_inputs");
    const std::string lv = folder / "lv", out = folder / "out";
    writeBytes(lv + "/a.bsp", litRoom());
    writeBytes(lv + "/b.bsp", litRoom());
    writeBytes(lv + "/b.lit", {'Q', 'L', 'I', 'T', 1, 0, 0, 0});
    writeBytes(lv + "/e.bsp", litRoom());
    bspwriter::PakWriter pak;
    pak.add("maps/d.bsp", litRoom());
    ASSERT_TRUE(pak.writeFile(lv + "/p.bsp"));
    fs::create_directories(out);
    fs::create_symlink("../lv/b.bsp", out + "/a.tga");
    fs::create_symlink("../lv/p.bsp", out + "/b.tga");
    fs::create_symlink("../lv/b.lit", out + "/d.tga");
    std::vector<std::vector<uint8_t>> before;
    for (const char* name : {"a.bsp", "b.bsp", "b.lit", "e.bsp", "p.bsp"}) before.push_back(readFile(lv + "/" + name));

    const Outcome o = runLevelray("-i " + quoted(lv) + " -o " + quoted(out + "/{level}.tga") + " -q" + small);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(withoutRunSummary(o.output), "Could not write to file: " + out + "/a.tga: it is the input file " + lv + "/b.bsp\n" +
                            "Could not write to file: " + out + "/b.tga: it is the archive of the input " + lv +
                            "/p.bsp/maps/d.bsp\n" + "Could not write to file: " + out +
                            "/d.tga: it is the colour file of the input " + lv + "/b.bsp\n" +
                            "Rendered 1 pictures of 1 levels (0 skipped, 3 failed)\n");
    size_t i = 0;
    for (const char* name : {"a.bsp", "b.bsp", "b.lit", "e.bsp", "p.bsp"}) EXPECT_EQ(readFile(lv + "/" + name), before[i++]) << name;
    EXPECT_TRUE(fs::is_regular_file(out + "/e.tga"));
}

// Where models are drawn, the archives and model files of the levels' game
// folder are inputs too, whichever level names them.
TEST(RunFiles, NoPictureReplacesAFileOfTheGameFolder) {
    const TempFolder folder("levelray_game_inputs");
    const std::string id1 = folder / "q/id1", shots = folder / "shots";
    writeBytes(id1 + "/maps/a.bsp", litRoom());
    writeBytes(id1 + "/maps/b.bsp", litRoom());
    writeBytes(id1 + "/progs/ogre.mdl", {'I', 'D', 'P', 'O'});
    bspwriter::PakWriter pak;
    pak.add("progs/soldier.mdl", {'I', 'D', 'P', 'O'});
    ASSERT_TRUE(pak.writeFile(id1 + "/pak0.pak"));
    fs::create_directories(shots);
    fs::create_symlink("../q/id1/pak0.pak", shots + "/a.tga");
    fs::create_symlink("../q/id1/progs/ogre.mdl", shots + "/b.tga");
    const std::vector<uint8_t> archive = readFile(id1 + "/pak0.pak"), model = readFile(id1 + "/progs/ogre.mdl");
    const std::string run = "-i " + quoted(id1 + "/maps") + " -o " + quoted(shots + "/{level}.tga") + " -q" + small;
    Outcome o = runLevelray(run + " --lighting baked");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(withoutRunSummary(o.output), "Could not write to file: " + shots + "/a.tga: it is the game archive " + id1 + "/pak0.pak\n" +
                            "Could not write to file: " + shots + "/b.tga: it is the model file " + id1 +
                            "/progs/ogre.mdl\n" + "Rendered 0 pictures of 0 levels (0 skipped, 2 failed)\n");
    EXPECT_EQ(readFile(id1 + "/pak0.pak"), archive);
    EXPECT_EQ(readFile(id1 + "/progs/ogre.mdl"), model);
    // Without models the game folder is not read, and the links are written through.
    o = runLevelray(run + " --lighting baked --no-models");
    EXPECT_EQ(o.code, 0) << o.output;
}

// The manifest and the gallery are written last: one that names a picture
// of the run (any spelling, a link, any camera), or the other record, is
// refused before anything is rendered, and no file is written or changed.
TEST(RunFiles, NoRecordFileReplacesAPictureOrTheOtherRecord) {
    const TempFolder folder("levelray_record_outputs");
    const std::string lv = folder / "lv", o = folder / "o";
    writeBytes(lv + "/a.bsp", litRoom());
    writeBytes(lv + "/b.bsp", litRoom());
    fs::create_directories(o);
    writeBytes(o + "/keep.tga", {'k'});
    fs::create_symlink("b.tga", o + "/link.json");
    const std::string batch = "-i " + quoted(lv) + " -q" + small + " -o ";
    const std::string one = "-i " + quoted(lv + "/a.bsp") + " -q" + small + " -o ";
    struct Row {
        std::string run;
        std::string message;  // empty: the run goes ahead
    };
    const Row rows[] = {
        {batch + quoted(o + "/{level}.tga") + " --manifest " + quoted(o + "/b.tga"),
         o + "/b.tga: it is the picture of " + lv + "/b.bsp"},
        {batch + quoted(o + "/{level}.tga") + " --gallery " + quoted(o + "/../o/./a.tga"),
         o + "/../o/./a.tga: it is the picture of " + lv + "/a.bsp"},
        {batch + quoted(o + "/{level}.tga") + " --manifest " + quoted(o + "/link.json"),
         o + "/link.json: it is the picture of " + lv + "/b.bsp"},
        {batch + quoted(o + "/{level}_{camera}.tga") + " --manifest " + quoted(o + "/b_12.tga"),
         o + "/b_12.tga: it is the picture of " + lv + "/b.bsp camera 12"},
        {batch + quoted(o + "/{camera}/{level}.tga") + " --gallery " + quoted(o + "/overview/a.tga"),
         o + "/overview/a.tga: it is the picture of " + lv + "/a.bsp camera overview"},
        {one + quoted(o + "/x.tga") + " --manifest " + quoted(o + "/x.tga") + " --gallery " + quoted(o + "/x.tga"),
         o + "/x.tga: it is the picture of " + lv + "/a.bsp"},
        {one + quoted(o + "/y.tga") + " --manifest " + quoted(o + "/same") + " --gallery " + quoted(o + "/./same"),
         o + "/./same: it is the manifest of the run"},
        {one + quoted(o + "/a_{shard}.tga") + " --manifest " + quoted(o + "/a_{shard}.tga"),
         ""},  // {shard} is the record's alone: the picture is a_{shard}.tga, the manifest a_1.tga
        {batch + quoted(o + "/{level}_{camera}.tga") + " --manifest " + quoted(o + "/b_x.tga"), ""},
        {batch + quoted(o + "/{level}.tga") + " --manifest /dev/null --gallery /dev/null", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.run);
        const Outcome out = runLevelray(row.run);
        if (row.message.empty()) {
            EXPECT_EQ(out.code, 0) << out.output;
            continue;
        }
        EXPECT_EQ(out.code, 1);
        EXPECT_EQ(out.output, "Could not write to file: " + row.message + "\n");
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(o)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"keep.tga", "link.json"}));
    }
}

// When standard output is the picture, or a file the run reads, every
// message and the progress bar go to standard error instead.
TEST(RunFiles, MessagesLeaveStandardOutputWhenItIsAFileOfTheRun) {
    const TempFolder folder("levelray_messages_aside");
    const std::string level = folder / "room.bsp";
    writeBytes(level, litRoom());
    const std::vector<uint8_t> bytes = readFile(level);
    ASSERT_EQ(runLevelray("-i " + quoted(level) + " -o " + quoted(folder / "direct.tga") + " -q" + small).code, 0);
    const std::vector<uint8_t> picture = readFile(folder / "direct.tga");
    const std::string err = quoted(folder / "err.txt"), rendered = "Starting tracing scene\n" + completeBar() +
                                                                   "Trace complete\n";

    // The picture through standard output, into a file and through a pipe.
    for (const std::string& into : {" > " + quoted(folder / "pic.tga"), " | cat > " + quoted(folder / "pic.tga")}) {
        SCOPED_TRACE(into);
        const Outcome o = runLevelray("-i " + quoted(level) + " -o /dev/stdout" + small + " 2> " + err + into);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.output, "");
        EXPECT_TRUE(readFile(folder / "pic.tga") == picture);
        EXPECT_EQ(readText(folder / "err.txt"), rendered);
    }
    // Standard output appended to the level: the refusal leaves it alone.
    Outcome o = runLevelray("-i " + quoted(level) + " -o /dev/stdout -q" + small + " >> " + quoted(level) + " 2> " + err);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(readFile(level), bytes);
    EXPECT_EQ(readText(folder / "err.txt"), "Could not write to file: /dev/stdout: it is the input file " + level + "\n");
    // So is a command line that is refused.
    o = runLevelray("-i " + quoted(level) + " -o x.gif >> " + quoted(level) + " 2> " + err);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(readFile(level), bytes);
    EXPECT_EQ(readText(folder / "err.txt"),
              "Parse failed: Unknown picture format for --output x.gif (accepted: .tga, .png, .jpg, .jpeg, .webp)\n");
    // The same in a batch, whose closing line goes there too.
    fs::create_directories(folder / "shots");
    o = runLevelray("-i " + quoted(folder.path.string()) + " -o " + quoted(folder / "shots/{level}.tga") + " -q" +
                    small + " >> " + quoted(level) + " 2> " + err);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(readFile(level), bytes);
    EXPECT_EQ(withoutRunSummary(readText(folder / "err.txt")), "Rendered 1 pictures of 1 levels (0 skipped, 0 failed)\n");
    // Any other standard output keeps the messages.
    o = runLevelray("-i " + quoted(level) + " -o " + quoted(folder / "other.tga") + small + " 2> " + err);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, rendered);
    EXPECT_EQ(readText(folder / "err.txt"), "");
    // A character device keeps no bytes to spoil: /dev/null as both stays quiet.
    o = runLevelray("-i " + quoted(level) + " -o /dev/null" + small + " > /dev/null 2> " + err);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(readText(folder / "err.txt"), "");
}

// A folder or an archive without a level is a failure, with every command;
// a shard without levels of a batch that has some is not.
TEST(RunFiles, AFolderOrArchiveWithoutLevelsIsAFailure) {
    const TempFolder folder("levelray_no_levels");
    const std::string empty = folder / "empty", texts = folder / "texts", archive = folder / "none.pak";
    fs::create_directories(empty);
    writeBytes(texts + "/readme.txt", {'h', 'i'});
    bspwriter::PakWriter pak;
    pak.add("maps/readme.txt", {'h', 'i'});
    ASSERT_TRUE(pak.writeFile(archive));
    for (const std::string& input : {empty, texts, archive}) {
        for (const std::string& command : {" -o " + quoted(folder / "{level}.tga"), std::string(" -l")}) {
            SCOPED_TRACE(input + command);
            const Outcome o = runLevelray("-i " + quoted(input) + command + small);
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.output, "No level found in " + input + "\n");
        }
    }
    writeBytes(texts + "/room.bsp", litRoom());
    const Outcome o = runLevelray("-i " + quoted(texts) + " --shard 2/2 -o " + quoted(folder / "{level}.tga") + small);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(withoutRunSummary(o.output), "Rendered 0 pictures of 0 levels (0 skipped, 0 failed)\n");
}

// Option values and paths from the command line are shown with their
// control bytes escaped, as names from files are; other UTF-8 text stays.
TEST(RunFiles, CommandLineTextInMessagesIsEscaped) {
    const TempFolder folder("levelray_raw_text");
    const std::string lv = folder / "lv";
    writeBytes(lv + "/a.bsp", litRoom());
    const std::string formats = " (accepted: .tga, .png, .jpg, .jpeg, .webp)\n";
    struct Row {
        std::vector<std::string> arguments;
        int code;
        std::string output;
    } rows[] = {
        {{"-i", "a.bsp", "-o", "\x1b[31mred.gif"}, 1,
         "Parse failed: Unknown picture format for --output \\x1b[31mred.gif" + formats},
        {{"-i", "a.bsp", "-o", "caf\xc3\xa9\n.gif"}, 1,
         "Parse failed: Unknown picture format for --output caf\xc3\xa9\\n.gif" + formats},
        {{"-i", "a.bsp", "\x1b[2J"}, 1, "Parse failed: Unparsed argument: \\x1b[2J\n"},
        {{"-i", "a.bsp", "-o", "a.tga", "--view", "1 2\r3"}, 1,
         "Parse failed: No valid view for flag --view: 1 2\\r3 (accepted: X Y Z PITCH YAW and an optional ROLL, numbers "
         "separated by spaces or commas)\n"},
        {{"-i", "a.bsp", "-o", "a.tga", "--lighting", "\x9b" "2J"}, 1,
         "Parse failed: Value out of range for flag --lighting: \\x9b2J (accepted: traced, baked, full)\n"},
        {{"-i", folder / "no\nsuch.bsp", "-l"}, 1,
         "Could not open map file: " + folder / "no\\nsuch.bsp" + ": No such file or directory\n"},
        {{"-i", lv, "-o", folder / "{level}\x1b.tga", "-w", "8", "-h", "6", "--shadows", "0", "--occlusion", "0"}, 0,
         "[1/1] " + lv + "/a.bsp camera 0 -> " + folder / "a\\x1b.tga\n" + completeBar() +
             "Rendered 1 pictures of 1 levels (0 skipped, 0 failed)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        const Outcome o = runLevelray(row.arguments);
        EXPECT_EQ(o.code, row.code);
        EXPECT_EQ(withoutRunSummary(o.output), row.output);
    }
}

}  // namespace levelray
