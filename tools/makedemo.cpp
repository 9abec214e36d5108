// Writes the demo level.
//
//   levelray_makedemo OUTPUT.bsp

#include <cstdio>

#include "bspwriter/demo_level.h"

using namespace levelray;

int main(int argc, char** argv) {
    if (argc != 2) {
        // A program can be started with argc 0, where argv[0] is null, so the usage line then
        // falls back to a fixed name instead of printing argv[0].
        std::printf("usage: %s OUTPUT.bsp\n", argc > 0 ? argv[0] : "levelray_makedemo");
        return 1;
    }

    const bspwriter::LevelWriter writer = bspwriter::makeDemoLevel();
    if (!writer.writeFile(argv[1])) {
        std::printf("Could not write to file: %s\n", argv[1]);
        return 1;
    }
    std::printf("Wrote demo level %s\n", argv[1]);
    return 0;
}
