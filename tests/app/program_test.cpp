/*
 * Runs the built program with different command lines and compares its exit code and its complete
 * output with the expected text, so a changed word or line ending fails a test.
 */
#include <gtest/gtest.h>


#include <cstdio>
#include <string>

#include "tests/support/run_program.h"
#include "tests/app/usage_text.h"

namespace levelray {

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
    // The third row shows that an extra argument turns even a help request into a failure. In the
    // fourth the quotes pass an empty value, which is not read as 0.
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

}  // namespace levelray
