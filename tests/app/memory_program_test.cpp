// Running out of memory ends a run with its message and exit code 1, never
// an abort, wherever the allocation fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LEVELRAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LEVELRAY_SANITIZED 1
#endif
#endif

namespace levelray {

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Each run goes under an address-space limit set by prlimit.
class MemoryProgram : public testing::Test {
protected:
    void SetUp() override {
#ifdef LEVELRAY_SANITIZED
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
        if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not available";
    }
};

}  // namespace

TEST_F(MemoryProgram, AFailedAllocationEndsWithItsMessage) {
    const TempFolder folder("levelray_memory");
    const std::string level = folder / "room.bsp";
    {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.addEntity({{"classname", "worldspawn"}});
        ASSERT_TRUE(writer.writeFile(level));
    }
    const std::string picture = folder / "room.tga";
    struct Row {
        const char* what;
        std::string arguments;
        std::string limit;
        std::string output;
    } rows[] = {
        // The largest accepted picture: its 2.1 GB of pixels fail on the main thread.
        {"image", "-w 65535 -h 8191", "prlimit --as=1500000000",
         "Not enough memory for a 65535 x 8191 picture\n"},
        // 1024 worker stacks fail on the render's own thread.
        {"threads", "-w 64 -h 64 -j 1024", "prlimit --as=1000000000",
         "Starting tracing scene\nCould not start 1024 threads: Resource temporarily unavailable\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome o = runLevelray("-i '" + level + "' -o '" + picture + "' " + row.arguments, row.limit);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.output);
        // Nothing written, no temporary file left.
        EXPECT_EQ(folder.entries(), 1u);
    }
}

// A file of 2 GiB that is mostly a hole, a level or an archive's member:
// only the lumps the level uses are read, so a run needs the memory of the
// level, not of the file.
TEST_F(MemoryProgram, ALargeSparseLevelCostsTheMemoryOfItsLumps) {
    const TempFolder folder("levelray_sparse");
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 0"}});
    const std::vector<uint8_t> level = writer.build();
    const off_t size = 0x7fffffff;  // the largest level accepted

    const std::string loose = folder / "sparse.bsp";
    ASSERT_TRUE(writer.writeFile(loose));
    ASSERT_EQ(::truncate(loose.c_str(), size), 0);

    // The member spans the hole; the directory follows it.
    const std::string archive = folder / "sparse.pak";
    const int32_t memberSize = int32_t(size - 12 - 64);
    {
        std::ofstream out(archive, std::ios::binary);
        auto put32 = [&](uint32_t v) {
            const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
            out.write(b, 4);
        };
        out.write("PACK", 4);
        put32(uint32_t(12 + memberSize));
        put32(64);
        out.write(reinterpret_cast<const char*>(level.data()), std::streamsize(level.size()));
        out.seekp(12 + std::streamoff(memberSize));
        char name[56] = "maps/sparse.bsp";
        out.write(name, sizeof name);
        put32(12);
        put32(uint32_t(memberSize));
        ASSERT_TRUE(out.good());
    }
    for (const std::string& path : {loose, archive + "/maps/sparse.bsp"}) {
        SCOPED_TRACE(path);
        const Outcome o = runLevelray("-l -i '" + path + "'", "prlimit --as=400000000");
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.output, "1\n");
    }
}

// A level of a batch that cannot get its memory is named and fails alone:
// the levels after it are still rendered, and the run closes as usual.
TEST_F(MemoryProgram, ABatchGoesOnPastALevelThatRunsOutOfMemory) {
    const TempFolder folder("levelray_memory_batch");
    fs::create_directories(folder / "lv");
    // The middle one holds a 4096 x 4096 texture: 22 MB of file, far more
    // decoded.
    for (const auto& [name, side] : {std::pair<const char*, int32_t>{"a", 16}, {"b", 4096}, {"c", 16}}) {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", side, side, 1));
        writer.addEntity({{"classname", "worldspawn"}});
        writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "10 30 0"}});
        ASSERT_TRUE(writer.writeFile(folder / ("lv/" + std::string(name) + ".bsp")));
    }
    const std::string lv = folder / "lv";
    const Outcome pictures = runLevelray("-i '" + lv + "' -o '" + folder / "{level}.tga" +
                                             "' -q -w 64 -h 48 -j 1 --shadows 0 --occlusion 0",
                                         "prlimit --as=160000000");
    EXPECT_EQ(pictures.code, 1);
    EXPECT_EQ(withoutRunSummary(pictures.output), "Not enough memory to load " + lv + "/b.bsp\n"
                               "Rendered 2 pictures of 2 levels (0 skipped, 1 failed)\n");
    EXPECT_TRUE(fs::exists(folder / "a.tga") && fs::exists(folder / "c.tga"));
}

// A camera count that cannot get the memory of a level names the level it
// could not load, alone or in a folder, and never speaks of a picture.
TEST_F(MemoryProgram, ACameraListThatRunsOutOfMemoryNamesTheLevel) {
    const TempFolder folder("levelray_memory_list");
    fs::create_directories(folder / "lv");
    // Four million empty entities after the camera: 8 MB of text whose
    // records need some 300 MB, within the scene's budget and well past
    // the limit, which a level of a few entities stays far below.
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                           "{\n\"classname\" \"info_intermission\"\n\"origin\" \"0 0 0\"\n}\n";
    const std::string small = entities;
    for (int i = 0; i < 4000000; ++i) entities += "{}";
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"a", small}, {"b", entities}, {"c", small}}) {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.setEntityText(text);
        ASSERT_TRUE(writer.writeFile(folder / ("lv/" + std::string(name) + ".bsp")));
    }
    const std::string lv = folder / "lv";
    struct Row {
        std::string input;
        std::string output;
    } rows[] = {
        {lv + "/b.bsp", "Not enough memory to load " + lv + "/b.bsp\n"},
        {lv, "1 " + lv + "/a.bsp\nNot enough memory to load " + lv + "/b.bsp\n1 " + lv + "/c.bsp\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const Outcome o = runLevelray("-l -i " + quoted(row.input), "prlimit --as=160000000");
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.output);
    }
    // Without the limit the same level counts its camera.
    EXPECT_EQ(runLevelray("-l -i " + quoted(lv + "/b.bsp")).output, "1\n");
}

// An archive whose listing runs out of memory (a small PAK that holds
// copies of itself, 100,000 entries deep) is named with the listing: alone,
// the run ends with that; in a folder, it is one failed entry and the
// folder's other levels are listed still, for a camera count as for a batch.
TEST_F(MemoryProgram, AnArchiveThatCannotBeListedIsNamedAndTheRestGoesOn) {
    const TempFolder folder("levelray_memory_listing");
    const std::string lv = folder / "lv";
    writeBytes(lv + "/a.bsp", litRoom());
    writeBytes(lv + "/b.pak", bspwriter::fanOutPak(litRoom(), 50, 4));
    writeBytes(lv + "/c.bsp", litRoom());
    const std::string pak = lv + "/b.pak";
    struct Row {
        std::string run;
        std::string output;
    } rows[] = {
        {"-l -i " + quoted(pak), "Not enough memory to list the cameras of " + pak + "\n"},
        {"-i " + quoted(pak) + " -o " + quoted(folder / "{level}.tga") + " -q",
         "Not enough memory to list the levels of " + pak + "\n"},
        {"-l -i " + quoted(lv), "1 " + lv + "/a.bsp\nInvalid map file: " + pak + ": archive " + pak +
                                    " is not looked into: not enough memory to list it\n1 " + lv + "/c.bsp\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.run);
        const Outcome o = runLevelray(row.run, "prlimit --as=80000000");
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.output);
    }
    // Without the limit the archive is listed, up to its cap.
    const Outcome whole = runLevelray("-l -i " + quoted(lv));
    EXPECT_EQ(whole.output.find("not enough memory"), std::string::npos);
}

}  // namespace levelray
