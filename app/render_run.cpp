#include "app/render_run.h"

#include <cstdio>

// Temporary stand-in until the render run lands.
int runRender(const Scene&, const Options&) {
    std::printf("Rendering is not built yet\n");
    return 1;
}
