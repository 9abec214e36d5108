#include "app/run.h"

#include <cstdio>

#include "app/level_run.h"
#include "app/options.h"

int runProgram(int argc, char** argv) {
    Options options;
    const OptionsResult result = options.parse(argc, argv);
    if (result.status == 1) {
        std::printf("Parse failed: %s\n", result.message.c_str());
        return 1;
    }
    if (result.status == 2) {
        std::printf("%s\n", result.usage.c_str());
        return 0;
    }
    return runLevel(options);
}
