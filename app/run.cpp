#include "app/run.h"

#include <cstdio>

int runProgram(int, char**) {
    std::printf("Rendering is not built yet\n");
    return 1;
}
