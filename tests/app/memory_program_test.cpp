// Running out of memory ends a run with its message and exit code 1, never
// an abort, wherever the allocation fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/level/fixtures.h"
#include "tests/support/run_program.h"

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

TEST(MemoryProgram, AFailedAllocationEndsWithItsMessage) {
#ifdef LEVELRAY_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not available";
    const fs::path folder = fs::path(testing::TempDir()) / ("levelray_memory_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string level = (folder / "room.bsp").string();
    {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.addEntity({{"classname", "worldspawn"}});
        ASSERT_TRUE(writer.writeFile(level));
    }
    const std::string picture = (folder / "room.tga").string();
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
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    fs::remove_all(folder);
}

}  // namespace levelray
