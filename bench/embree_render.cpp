// Reference render on Intel Embree: the same level, camera, pixels, shading
// and random rays as levelray, but every primary, shadow and occlusion ray is
// traced by Embree through a small adapter (triangle fans of the polygons,
// one-sided hits by a filter on the polygon's own normal, as the plane test of
// the program does). Threads take tiles of 8 x 8 pixels from one counter and
// nothing else is waited for, so a whole-process time of this program against
// levelray's measures the program's overheads and its tracing together.
//
//   levelray_embree_render -i LEVEL.bsp -o OUT.tga [-w 320] [-h 240] [-d 1] [-j 4]
//       [--shadows 10] [--occlusion 32] [--occlusion-strength 16] [--gamma 1] [--camera 0]

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/embree_accel.h"
#include "geometry/cull.h"
#include "image/image.h"
#include "image/output_file.h"
#include "level/loader.h"
#include "render/pixel.h"
#include "render/shader.h"

using namespace levelray;

namespace {

struct Arguments {
    std::string input, output;
    RenderSettings settings;
    int camera = 0;
};

bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "-i" || flag == "--input") a.input = value;
        else if (flag == "-o" || flag == "--output") a.output = value;
        else if (flag == "-w" || flag == "--width") a.settings.width = std::atoi(value);
        else if (flag == "-h" || flag == "--height") a.settings.height = std::atoi(value);
        else if (flag == "-d" || flag == "--detail") a.settings.detail = std::atoi(value);
        else if (flag == "-j" || flag == "--threads") a.settings.threads = std::atoi(value);
        else if (flag == "--shadows") a.settings.shadowRays = std::atoi(value);
        else if (flag == "--occlusion") a.settings.occlusionRays = std::atoi(value);
        else if (flag == "--occlusion-strength") a.settings.occlusionStrength = std::atoi(value);
        else if (flag == "--gamma") a.settings.gamma = static_cast<float>(std::atof(value));
        else if (flag == "-c" || flag == "--camera") a.camera = std::atoi(value);
        else return false;
    }
    return !a.input.empty() && !a.output.empty() && a.settings.threads > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::printf("usage: %s -i LEVEL.bsp -o OUT.tga [-w W] [-h H] [-d D] [-j N] [--shadows S] [--occlusion O]\n",
                    argv[0]);
        return 1;
    }
    const RenderSettings& settings = args.settings;
    Scene scene;
    const Status loaded = loadLevelFile(args.input, scene).status;
    if (!loaded.ok() || scene.cameras.empty()) {
        std::printf("cannot load %s\n", args.input.c_str());
        return 1;
    }
    fitCamerasToImage(scene.cameras, settings.width, settings.height);
    const size_t last = scene.cameras.size() - 1;
    const Camera camera = scene.cameras[args.camera < 0 || size_t(args.camera) > last ? last : size_t(args.camera)];

    const std::string config = "threads=" + std::to_string(settings.threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    Scene visible = cullScene(scene, camera);
    Scene casters = copyCasterScene(scene);
    visible.accel = std::make_shared<EmbreeAccel>(device, visible.polygons);
    casters.accel = std::make_shared<EmbreeAccel>(device, casters.polygons);
    buildLightReach(casters.lights);

    const Shader shader(settings, visible, casters, camera);
    Image image(settings.width, settings.height);
    const PixelContext context(image, shader, settings.detail);

    constexpr int kTile = 8;
    const int tilesX = (settings.width + kTile - 1) / kTile;
    const int tilesY = (settings.height + kTile - 1) / kTile;
    const int tiles = settings.width > 0 && settings.height > 0 ? tilesX * tilesY : 0;
    std::atomic<int> nextTile{0};
    auto work = [&] {
        for (int t; (t = nextTile.fetch_add(1)) < tiles;) {
            const int x0 = (t % tilesX) * kTile, y0 = (t / tilesX) * kTile;
            for (int y = y0; y < y0 + kTile && y < settings.height; ++y) {
                for (int x = x0; x < x0 + kTile && x < settings.width; ++x) {
                    context.process(Pixel{x, y, (x + y * settings.width) * Image::kBytesPerPixel});
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < settings.threads; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();

    visible.accel.reset();
    casters.accel.reset();
    rtcReleaseDevice(device);
    OutputFile out;
    if (!out.open(args.output) || !writeTga(image, out) || !out.commit()) {
        std::printf("Could not write to file: %s: %s\n", args.output.c_str(), out.reason().c_str());
        return 1;
    }
    return 0;
}
