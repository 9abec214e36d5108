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

TEST(Program, VersionPrintsTheProjectVersion) {
    const Outcome o = runLevelray("--version");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, std::string("levelray ") + LEVELRAY_VERSION + "\n");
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
        // A mistyped flag: one hint on a line of its own, none where nothing is close.
        {"-i m.bsp -o out.tga --lightning baked",
         "Parse failed: Unparsed argument: --lightning\nDid you mean --lighting?\n"},
        {"-i m.bsp -o out.tga --width=640",
         "Parse failed: Unparsed argument: --width=640\nA flag's value is the next word: --width 640\n"},
        {"-i m.bsp -o out.tga --colour red", "Parse failed: Unparsed argument: --colour\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome o = runLevelray(row.arguments);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.output, row.output);
    }
}

}  // namespace levelray
