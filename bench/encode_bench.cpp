// Cost of writing a picture in each format beside the render that made it:
// renders the level once (default settings), then encodes the picture in
// every format and quality a few times each.
//
//   levelray_encode_bench LEVEL.bsp [--size 1280x720] [--threads 15]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/picture_format.h"
#include "level/loader.h"
#include "sched/render_job.h"

using namespace levelray;

namespace {

// Reads the steady clock, so a change of the system time during a run cannot stretch a span or
// turn it negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Renders the level's first camera once, then sets the cost of each encoding against that one
// render time. The encoded bytes stay in a vector and are not written to a file here.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s LEVEL.bsp [--size 1280x720] [--threads N]\n", argv[0]);
        return 1;
    }
    int width = 1280, height = 720;
    int threads = int(std::thread::hardware_concurrency());
    // The bound leaves a value after each flag, so an option given last without one is ignored, as
    // are unknown words.
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[++i]);
    }

    Scene scene;
    if (!loadLevelFile(argv[1], scene).status.ok()) {
        std::printf("cannot load %s\n", argv[1]);
        return 1;
    }
    fitCamerasToImage(scene.cameras, width, height);
    RenderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.threads = threads;
    RenderJob job(settings);
    // The clock starts once the job exists, so its construction is not part of the render time.
    const auto renderStart = std::chrono::steady_clock::now();
    job.run(scene, scene.cameras[0]);
    const Image& image = job.image();
    const double render = secondsSince(renderStart);
    std::printf("%dx%d, %d threads: render %.3f s\n", width, height, threads, render);
    std::printf("%-6s %7s %10s %12s %10s\n", "format", "quality", "encode ms", "bytes", "of render");

    struct Case {
        PictureFormat format;
        int quality;
    };
    const Case cases[] = {{PictureFormat::tga, 90},  {PictureFormat::png, 90},  {PictureFormat::jpeg, 90},
                          {PictureFormat::jpeg, 75}, {PictureFormat::webp, 90}, {PictureFormat::webp, 75},
                          {PictureFormat::webp, 100}};
    for (const Case& c : cases) {
        // A format that is not available gets no row, and the run goes on with the next.
        if (!pictureFormatAvailable(c.format)) continue;
        std::vector<uint8_t> bytes;
        constexpr int rounds = 5;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            if (!encodePicture(image, c.format, c.quality, bytes)) {
                std::printf("%s failed\n", pictureFormatName(c.format));
                return 1;
            }
        }
        // Mean of the rounds: 0.5 s for five gives 0.1 s, printed as 100.00 ms and, beside a
        // render of 2 s, as 5.0%.
        const double each = secondsSince(start) / rounds;
        std::printf("%-6s %7d %10.2f %12zu %9.1f%%\n", pictureFormatName(c.format), c.quality, each * 1000.0,
                    bytes.size(), 100.0 * each / render);
    }
    return 0;
}
