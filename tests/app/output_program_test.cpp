// The program's output file: never the input, never a cut-off picture, and
// an unwritable one found before any work is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "tests/support/temp_folder.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace levelray {

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

void writeLevel(const std::string& path) {
    const std::vector<uint8_t> bytes = litRoom();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const std::string small = " -w 8 -h 6 --shadows 0 --occlusion 0 -j 1";

}  // namespace

TEST(OutputProgram, TheInputIsNeverTheOutput) {
    const TempFolder folder("levelray_same_file");
    // Named like a picture, so that the output's extension passes and only
    // the same-file check stands between the run and the level (a ".bsp"
    // output is refused as an unknown picture format before that).
    const std::string level = folder / "c.tga";
    writeLevel(level);
    const std::vector<uint8_t> bytes = readFile(level);
    fs::create_symlink("c.tga", folder / "link.tga");
    fs::create_hard_link(level, folder / "hard.tga");
    fs::create_directories(folder / "sub");
    const std::string message = ": it is the input file " + level + "\n";
    for (const std::string& output : {level, folder / "link.tga", folder / "hard.tga", folder / "sub/../c.tga",
                                      folder / "./c.tga", folder.path.string() + "//c.tga"}) {
        SCOPED_TRACE(output);
        const Outcome o = runLevelray("-i " + quoted(level) + " -o " + quoted(output) + small);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, "Could not write to file: " + output + message);
        EXPECT_EQ(readFile(level), bytes);
        EXPECT_EQ(folder.entries(), 4u);
    }
    // The level read through its symlink is the same file too.
    const Outcome o = runLevelray("-i " + quoted(folder / "link.tga") + " -o " + quoted(level) + small);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.output, "Could not write to file: " + level + ": it is the input file " + folder / "link.tga" + "\n");
    EXPECT_EQ(readFile(level), bytes);

    // A level inside an archive: the archive is the input's file.
    bspwriter::PakWriter pak;
    pak.add("maps/c.bsp", bytes);
    const std::string archive = folder / "pak0.png";
    ASSERT_TRUE(pak.writeFile(archive));
    const std::vector<uint8_t> archiveBytes = readFile(archive);
    const Outcome member = runLevelray("-i " + quoted(archive + "/maps/c.bsp") + " -o " + quoted(archive) + small);
    EXPECT_EQ(member.code, 1);
    EXPECT_EQ(member.output,
              "Could not write to file: " + archive + ": it is the archive of the input " + archive + "/maps/c.bsp\n");
    EXPECT_EQ(readFile(archive), archiveBytes);

    // A different file in the same folder is written as usual.
    const Outcome other = runLevelray("-i " + quoted(level) + " -o " + quoted(folder / "d.tga") + small);
    EXPECT_EQ(other.code, 0) << other.output;
    EXPECT_EQ(readFile(folder / "d.tga").size(), 18u + 21u + 8u * 6u * 4u);
}

// The colour file beside a level is read with it: no output may replace it,
// in a single run or a batch, whichever lighting is asked for.
TEST(OutputProgram, TheLevelsColourFileIsNeverTheOutput) {
    const TempFolder folder("levelray_colour_file");
    fs::create_directories(folder / "maps");
    fs::create_directories(folder / "shots");
    const std::string level = folder / "maps/c.bsp", lit = folder / "maps/c.lit";
    writeLevel(level);
    std::ofstream(lit, std::ios::binary) << std::string("QLIT\1\0\0\0colour", 14);
    const std::vector<uint8_t> bytes = readFile(lit);
    // A ".lit" output is refused as an unknown picture format, so the colour
    // file is reached only through a link.
    fs::create_symlink("../maps/c.lit", folder / "shots/c.tga");
    fs::create_symlink("../maps/c.lit", folder / "shots/c0.tga");
    fs::create_hard_link(lit, folder / "shots/hard.tga");
    const std::string batchEnd = "Rendered 0 pictures of 0 levels (0 skipped, 1 failed)\n";
    struct Run {
        std::string arguments;
        std::string output;  // the file refused
        std::string input;   // as the message names it
        std::string end;     // printed after the message
    } runs[] = {
        {"-i " + quoted(level) + " -o " + quoted(folder / "shots/c.tga"), folder / "shots/c.tga", level, ""},
        {"-i " + quoted(level) + " -o " + quoted(folder / "shots/hard.tga"), folder / "shots/hard.tga", level, ""},
        {"-i " + quoted(level) + " -a -q -o " + quoted(folder / "shots/c{camera}.tga"), folder / "shots/c0.tga", level,
         batchEnd},
        {"-i " + quoted(folder / "maps") + " -q -o " + quoted(folder / "shots/{level}.tga"), folder / "shots/c.tga",
         level, batchEnd},
    };
    for (const char* lighting : {"traced", "baked"}) {
        for (const Run& run : runs) {
            SCOPED_TRACE(run.arguments + " --lighting " + lighting);
            const Outcome o = runLevelray(run.arguments + " --lighting " + lighting + small);
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(withoutRunSummary(o.output), "Could not write to file: " + run.output + ": it is the colour file of the input " +
                                    run.input + "\n" + run.end);
            EXPECT_EQ(readFile(lit), bytes);
            EXPECT_TRUE(fs::is_symlink(folder / "shots/c.tga"));
        }
    }
}

TEST(OutputProgram, AFailedWriteLeavesThePreviousPicture) {
    const TempFolder folder("levelray_failed_write");
    const std::string level = folder / "room.bsp";
    writeLevel(level);
    const std::string picture = folder / "room.tga";
    const std::string flags = " --shadows 0 --occlusion 0 -j 2";
    const Outcome first = runLevelray("-i " + quoted(level) + " -o " + quoted(picture) + " -w 100 -h 100" + flags);
    ASSERT_EQ(first.code, 0) << first.output;
    const std::vector<uint8_t> before = readFile(picture);
    ASSERT_EQ(before.size(), 18u + 21u + 100u * 100u * 4u);

    // 160,039 bytes against a limit of 100,000: the write fails part way
    // (without the signal the limit sends, which would kill the process).
    const Outcome o =
        runLevelray("-i " + quoted(level) + " -o " + quoted(picture) + " -w 200 -h 200" + flags, "prlimit --fsize=100000");
    EXPECT_EQ(o.code, 1);
    const std::string tail = "Trace complete\nCould not write to file: " + picture + ": File too large\n";
    ASSERT_GE(o.output.size(), tail.size()) << o.output;
    EXPECT_EQ(o.output.substr(o.output.size() - tail.size()), tail);
    EXPECT_EQ(readFile(picture), before);
    EXPECT_EQ(folder.entries(), 2u);
}

TEST(OutputProgram, AnUnwritableOutputFailsBeforeTheLoad) {
    // A level that would take long to render, and outputs that cannot be
    // written: the run ends at once with the output's reason, and writes nothing.
    const TempFolder folder("levelray_unwritable_output");
    const std::string level = folder / "room.bsp";
    writeLevel(level);
    struct Row {
        std::string output;
        std::string reason;
    } rows[] = {
        // The reason names the folder that is missing.
        {folder / "missing/out.tga", "folder " + folder / "missing" + " does not exist"},
        {folder.path.string(), "Is a directory"},
        {level + "/out.tga", "Not a directory"},
    };
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // Permissions do not bind the superuser.
    if (::geteuid() != 0) {
        fs::create_directories(folder.path / "locked");
        fs::permissions(folder.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        all.push_back({folder / "locked/out.tga", "Permission denied"});
    }
    for (const Row& row : all) {
        const Outcome o = runLevelray("-i " + quoted(level) + " -o " + quoted(row.output) + " -w 4000 -h 3000 -d 8");
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, "Could not write to file: " + row.output + ": " + row.reason + "\n");
        EXPECT_EQ(folder.entries(), all.size() > 3 ? 2u : 1u);
    }
    if (all.size() > 3) fs::permissions(folder.path / "locked", fs::perms::owner_all);
    // A level that does not load leaves no temporary file behind.
    const Outcome o = runLevelray("-i " + quoted(folder / "missing.bsp") + " -o " + quoted(folder / "out.tga"));
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(folder.entries(), all.size() > 3 ? 2u : 1u);
}

// A path that names a descriptor is written through it, whatever the shell
// made of it: redirected into a file, the picture lands in that file.
TEST(OutputProgram, DescriptorPathsRedirectedIntoAFileWriteThePicture) {
    const TempFolder folder("levelray_descriptor");
    const std::string level = folder / "room.bsp";
    writeLevel(level);
    const std::string flags = " -q -w 8 -h 6";
    ASSERT_EQ(runLevelray("-i " + quoted(level) + " -o " + quoted(folder / "direct.tga") + flags).code, 0);
    const std::vector<uint8_t> picture = readFile(folder / "direct.tga");
    for (const std::string path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        const std::string redirected = folder / "redirected.tga";
        const Outcome o = runLevelray("-i " + quoted(level) + " -o " + path + flags + " > " + quoted(redirected));
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(readFile(redirected) == picture);
        EXPECT_EQ(folder.entries(), 3u) << "no temporary file is left";
    }
}

// A device that is always full fails every format's write part way, inside
// the encoders: the failure is the program's one line, no text of the
// picture libraries' own (standard error is in the output too).
TEST(OutputProgram, AWriteThatFailsInsideAnEncoderPrintsOnlyItsMessage) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const TempFolder folder("levelray_full");
    const std::string level = folder / "room.bsp";
    writeLevel(level);
    std::vector<std::string> files = {"p.tga", "p.png", "p.jpg"};
#ifdef LEVELRAY_HAVE_WEBP
    files.push_back("p.webp");
#endif
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        fs::create_symlink("/dev/full", folder / file);
        const Outcome o = runLevelray("-i " + quoted(level) + " -o " + quoted(folder / file) +
                                      " -q -w 640 -h 480 --shadows 0 --occlusion 0");
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, "Could not write to file: " + folder / file + ": No space left on device\n");
    }
}

TEST(OutputProgram, AnInterruptedRenderLeavesNoTemporaryFile) {
    const TempFolder folder("levelray_interrupted");
    const std::string level = folder / "room.bsp";
    writeLevel(level);
    const std::string picture = folder / "room.tga";
    // SIGPIPE: the reader of the progress went away.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        std::vector<std::string> storage = {LEVELRAY_BINARY, "-i", level, "-o", picture, "-w", "3000", "-h", "3000",
                                            "-d", "4", "-j", "1"};
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Default dispositions, whatever the test runner was started with.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, LEVELRAY_BINARY, &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The temporary file appears before the level is loaded.
        for (int i = 0; i < 1000 && folder.entries() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(folder.entries(), 2u);
        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_EQ(folder.entries(), 1u);
    }
}

}  // namespace levelray
