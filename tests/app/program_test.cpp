#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/app/usage_text.h"

namespace {

struct Outcome {
    std::string output;  // standard output and standard error together
    int code = -1;
};

Outcome runLevelray(const std::string& arguments) {
    Outcome outcome;
    const std::string command = std::string("'") + LEVELRAY_BINARY + "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace

TEST(Program, HelpPrintsUsage) {
    const Outcome o = runLevelray("--help");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, expectedUsage(LEVELRAY_BINARY) + "\n");
}

TEST(Program, ParseFailures) {
    struct Row {
        const char* arguments;
        const char* output;
    };
    const Row rows[] = {
        {"", "Parse failed: No map file specified\n"},
        {"-i m.bsp", "Parse failed: No image file specified\n"},
        {"--help extra", "Parse failed: Unparsed argument: extra\n"},
        {"-i m.bsp -o out.tga -w ''", "Parse failed: No valid integer argument for flag: -w\n"},
        {"-i m.bsp -o out.tga -j 0", "Parse failed: Value out of range for flag --threads: 0 (accepted: 1 to 1024)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome o = runLevelray(row.arguments);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.output);
    }
}
