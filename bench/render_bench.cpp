// Whole renders of one level: wall time per size, detail and thread count,
// with the hierarchy and (optionally) with the linear routines, side by side,
// and the same render in baked lighting (primary rays only, colour from the
// level's .lit when there is one).
//
//   levelray_render_bench LEVEL.bsp [--linear] [--threads 1,2,4,8,15] [--sizes 320x240x1,1280x960x2]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "level/loader.h"
#include "sched/render_job.h"

using namespace levelray;

namespace {

// Times whole renders of one level, for each pairing of image size and thread count, and prints a
// row for each pair. The command line can replace the default lists of sizes and threads and add
// the linear routines as a further column. Each figure comes from a fresh load of the level and a
// single run, so no scene is shared between renders and nothing is averaged.
struct Size {
    int width, height, detail;
};

// atoi stops at the comma and the loop then steps past it. "1,2,4" gives 1, 2 and 4, a trailing
// comma adds nothing, and empty text gives an empty list.
std::vector<int> parseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p;) {
        values.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return values;
}

std::vector<Size> parseSizes(const char* text) {
    std::vector<Size> sizes;
    for (const char* p = text; *p;) {
        // Fields that sscanf cannot read keep these values, so "640x480" means detail 1.
        Size s{320, 240, 1};
        std::sscanf(p, "%dx%dx%d", &s.width, &s.height, &s.detail);
        sizes.push_back(s);
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return sizes;
}

double renderSeconds(const std::string& path, const Size& size, int threads, Lighting lighting = Lighting::traced,
                     RayQueries queries = RayQueries::hierarchy) {
    Scene scene;
    LoadOptions load;
    load.colourFile = lighting == Lighting::baked;
    if (!loadLevelFile(path, scene, load).status.ok()) {
        std::printf("cannot load %s\n", path.c_str());
        std::exit(1);
    }
    fitCamerasToImage(scene.cameras, size.width, size.height);
    RenderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.detail = size.detail;
    settings.threads = threads;
    settings.lighting = lighting;
    RenderJob job(settings, queries);
    // The clock starts after the load and the camera set-up, so only the job's run counts, with
    // any preparation it does itself.
    const auto start = std::chrono::steady_clock::now();
    job.run(scene, scene.cameras[0]);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s LEVEL.bsp [--linear] [--threads 1,2,4] [--sizes 320x240x1,640x480x1]\n", argv[0]);
        return 1;
    }
    const std::string path = argv[1];
    bool linear = false;
    const unsigned cores = std::thread::hardware_concurrency();
    std::vector<int> threads = {1, 2, 4, 8, int(cores)};
    std::vector<Size> sizes = {{320, 240, 1}, {320, 240, 2}, {1280, 720, 2}, {1280, 960, 1}, {1280, 960, 2}};
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--linear")) linear = true;
        // Steps over the value as well as the option. An option that comes last, with no value
        // after it, is ignored and the defaults stay.
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = parseList(argv[++i]);
        if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) sizes = parseSizes(argv[++i]);
    }

    std::printf("%-16s %7s %10s %10s %10s %8s\n", "size", "threads", "bvh s", "baked s", linear ? "linear s" : "",
                linear ? "factor" : "");
    for (const Size& size : sizes) {
        for (int t : threads) {
            const double fast = renderSeconds(path, size, t);
            const double baked = renderSeconds(path, size, t, Lighting::baked);
            std::printf("%5dx%-4d d%-4d %7d %10.3f %10.3f", size.width, size.height, size.detail, t, fast, baked);
            if (linear) {
                const double slow = renderSeconds(path, size, t, Lighting::traced, RayQueries::linear);
                // The factor is how many times longer the linear render took: 6 s against 0.5 s
                // prints 12.0.
                std::printf(" %10.3f %8.1f", slow, slow / fast);
            }
            std::printf("\n");
            // Shows each finished row at once even when the output goes to a file, as the next
            // renders may take long.
            std::fflush(stdout);
        }
    }
    return 0;
}
