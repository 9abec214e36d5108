#include "app/level_run.h"

#include <cstdio>

// Stand-in until level loading lands: never a fake picture.
int runLevel(const Options&) {
    std::printf("Rendering is not built yet\n");
    return 1;
}
