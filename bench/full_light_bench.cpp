// Full lighting against the compiler's own answer and against traced light.
//
//   levelray_full_light_bench compare [--size 320x240] [--light-settings auto|level] [LEVELS...]
//       per level, the mean absolute difference (0-255) of the 8 x 8 block
//       averages of the full and the baked picture of the level's first
//       camera, and the mean over the levels (default: every .bsp in
//       $LEVELRAY_LEVELS); full takes the settings the program takes by
//       default, read from the lightmaps (auto), or the level's own keys
//       (level), and the table names the settings read
//   levelray_full_light_bench speed LEVEL.bsp [--size 1280x720] [--threads 15] [--repeat 3]
//       wall time of full against traced on the same view, the lights' set-up,
//       and full with all of the level's lights (and with them repeated to
//       587) against a twelfth of them

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/scene_prep.h"
#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "light/setup.h"
#include "light/sources.h"
#include "level/entities.h"
#include "level/loader.h"
#include "light/full_light.h"
#include "sched/render_job.h"
#include "util/threads.h"

using namespace levelray;

namespace {

// These defaults serve `compare`; for `speed` main puts in 1280 x 720 before it reads the flags,
// so a given --size still wins.
struct Size {
    int width = 320, height = 240;
};

// A level that does not load ends the process with status 1, so callers use the scene unchecked.
// The cameras are fitted here to the size that renderInto is later given; both must agree.
Scene loadOrExit(const std::string& path, const Size& size, bool colourFile, std::vector<Entity>* entities = nullptr) {
    Scene scene;
    LoadOptions load;
    load.colourFile = colourFile;
    load.entities = entities;
    if (!loadLevelFile(path, scene, load).status.ok()) {
        std::printf("cannot load %s\n", path.c_str());
        std::exit(1);
    }
    fitCamerasToImage(scene.cameras, size.width, size.height);
    return scene;
}

double renderInto(const Scene& scene, const Size& size, int threads, Lighting lighting, Image& image) {
    RenderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.threads = threads;
    settings.lighting = lighting;
    RenderJob job(settings);
    // The clock covers the run alone: the job is built before it starts and the image fetched
    // after it stops.
    const auto start = std::chrono::steady_clock::now();
    job.run(scene, scene.cameras[0]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    image = job.image();
    return seconds;
}

// Mean absolute difference of the 8 x 8 block averages, over blocks and channels.
double blockDifference(const Image& a, const Image& b) {
    // Whole blocks only: 324 x 240 gives 40 x 30 blocks and leaves out the last 4 columns. Both
    // pictures are indexed with a's width, so they must be of one size.
    const int bw = a.width / 8, bh = a.height / 8;
    double total = 0.0;
    int count = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            for (int c = 0; c < 3; ++c) {
                double sa = 0.0, sb = 0.0;
                for (int y = by * 8; y < by * 8 + 8; ++y)
                    for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                        // Four values a pixel, of which the first three are compared: at width
                        // 320, pixel (8, 1) with c = 2 is at (320 + 8) * 4 + 2 = 1314.
                        const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4 + size_t(c);
                        sa += a.pixels[i];
                        sb += b.pixels[i];
                    }
                // The sums are subtracted, not the pixels, so differences of opposite sign within
                // a block cancel. Sums of 6400 and 6720 are averages of 100 and 105 and add 5.
                total += std::fabs(sa - sb) / 64.0;
                ++count;
            }
    // A picture under 8 pixels wide or high has no block; it gives 0 rather than a division by
    // zero.
    return count ? total / count : 0.0;
}

// An unset variable and a folder that does not open both give an empty list, which compare
// reports. Subfolders are not entered.
std::vector<std::string> sharedLevels() {
    std::vector<std::string> levels;
    const char* folder = std::getenv("LEVELRAY_LEVELS");
    if (!folder) return levels;
    if (DIR* dir = opendir(folder)) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The size test keeps out a file named just ".bsp"; the ending is matched in lower
            // case only.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsp") == 0)
                levels.push_back(std::string(folder) + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the table's rows in the same order from run to run.
    std::sort(levels.begin(), levels.end());
    return levels;
}

// Cuts the last four characters whatever they are: "maps/e1m1.bsp" gives "e1m1". For a name under
// four characters the subtraction wraps round to a huge count, and substr then returns the name
// whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.size() - 4);
}

// The words of the note that names the settings read ("no bounce, range 0.47"); empty when none is made.
std::string settingsRead(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        // The last ": " splits the note, so a colon earlier in it does no harm. rfind with
        // position 0 tests for a prefix.
        const size_t colon = note.rfind(": ");
        if (note.rfind("Light settings read", 0) == 0 && colon != std::string::npos) return note.substr(colon + 2);
        if (note.rfind("No lightmaps", 0) == 0) return "no lightmaps: the level's keys";
    }
    return "";
}

int compare(const Size& size, std::vector<std::string> levels, bool automatic) {
    if (levels.empty()) levels = sharedLevels();
    if (levels.empty()) {
        std::printf("no levels: name them or set LEVELRAY_LEVELS\n");
        return 1;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    WorkerPool::ofRun().resize(threads);
    Options options;
    options.render.lighting = Lighting::full;
    options.lightSettings.source = automatic ? LightSettings::Source::automatic : LightSettings::Source::level;
    std::printf("| level | full vs baked | settings |\n|---|---|---|\n");
    double sum = 0.0;
    for (const std::string& path : levels) {
        Image full, baked;
        std::vector<Entity> entities;
        Scene scene = loadOrExit(path, size, false, &entities);
        // This comes before the render because renderInto is not given the options: what is
        // settled can reach the full picture only through the scene.
        const std::string read = settingsRead(settleLightSettings(scene, entities, baseName(path), options));
        renderInto(scene, size, threads, Lighting::full, full);
        // The baked picture takes a fresh load, with the colour file, so nothing settled for the
        // full picture carries over into it.
        renderInto(loadOrExit(path, size, true), size, threads, Lighting::baked, baked);
        const double d = blockDifference(full, baked);
        sum += d;
        std::printf("| %s | %.1f | %s |\n", baseName(path).c_str(), d, automatic ? read.c_str() : "the level's keys");
        // Shows each row as soon as its level is done, also when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    std::printf("| mean | %.1f | |\n", sum / double(levels.size()));
    return 0;
}

// Takes the fastest run, the one least disturbed by other work: 0.52, 0.48 and 0.50 give 0.48.
// `repeat` must be at least 1, or the starting 1e30 comes back.
double best(int repeat, const std::function<double()>& run) {
    double t = 1e30;
    for (int i = 0; i < repeat; ++i) t = std::min(t, run());
    return t;
}

// The level with its lights replaced: every `step`-th of them, or each of
// them `copies` times (one unit apart, so that no two coincide).
Scene withLights(const Scene& scene, size_t step, size_t target) {
    Scene copy = scene;
    // Copying the scene copies just the pointer to the lights, so a new LevelLights is filled;
    // changing the old one would change the caller's scene too.
    auto lights = std::make_shared<LevelLights>(*scene.levelLights);
    std::vector<LightSource> picked;
    // A target above 0 takes precedence over `step`. With 100 lights and a target of 587, i = 586
    // is light 86 in round 5, moved 5 units along x. A level with more lights than the target
    // gives its first ones, unmoved.
    if (target > 0) {
        for (size_t i = 0; picked.size() < target && !lights->lights.empty(); ++i) {
            LightSource l = lights->lights[i % lights->lights.size()];
            l.origin = l.origin + Vec3(float(i / lights->lights.size()), 0.0f, 0.0f);
            picked.push_back(l);
        }
    } else {
        // Rounds up: a step of 12 over 100 lights picks 0, 12, ... 96, nine in all. A step of 0
        // would never end.
        for (size_t i = 0; i < lights->lights.size(); i += step) picked.push_back(lights->lights[i]);
    }
    lights->lights = picked;
    copy.levelLights = lights;
    return copy;
}

// The light settings are not settled here, so --light-settings has no effect on these times.
int speed(const std::string& path, const Size& size, int threads, int repeat) {
    const Scene scene = loadOrExit(path, size, false);
    Image image;
    const double traced = best(repeat, [&] { return renderInto(scene, size, threads, Lighting::traced, image); });
    const double full = best(repeat, [&] { return renderInto(scene, size, threads, Lighting::full, image); });
    std::printf("%s %dx%d, %d threads\n", baseName(path).c_str(), size.width, size.height, threads);
    std::printf("  traced %.3f s, full %.3f s: full / traced %.2f\n", traced, full, full / traced);

    // The lights' set-up alone, as the render job does it.
    const Scene casters = copyCasterScene(scene);
    // The casters are copied once outside the clock. The time is taken before `prepared` is
    // destroyed, so releasing it is not counted either.
    const double setup = best(repeat, [&] {
        const auto start = std::chrono::steady_clock::now();
        auto prepared = prepareFullRender(scene, casters, FullLightRays());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    std::printf("  lights' set-up %.4f s (%.1f%% of the full render)\n", setup, 100.0 * setup / full);

    const size_t n = scene.levelLights ? scene.levelLights->lights.size() : 0;
    const Scene twelfth = withLights(scene, 12, 0);
    const Scene many = withLights(scene, 1, 587);
    const double tTwelfth = best(repeat, [&] { return renderInto(twelfth, size, threads, Lighting::full, image); });
    const double tMany = best(repeat, [&] { return renderInto(many, size, threads, Lighting::full, image); });
    // The ratio tells how the cost grows with the lights: near 1 it hardly depends on them, near
    // 12 it would be proportional.
    std::printf("  lights: %zu -> %.3f s, a twelfth (%zu) -> %.3f s: %.2f x\n", n, full,
                twelfth.levelLights->lights.size(), tTwelfth, full / tTwelfth);
    // Thinned from the repeated lights, not the level's own: 587 at a step of 12 leaves 49.
    const Scene manyTwelfth = withLights(many, 12, 0);
    const double tManyTwelfth =
        best(repeat, [&] { return renderInto(manyTwelfth, size, threads, Lighting::full, image); });
    std::printf("  lights repeated to 587 -> %.3f s, a twelfth (%zu) -> %.3f s: %.2f x\n", tMany,
                manyTwelfth.levelLights->lights.size(), tManyTwelfth, tMany / tManyTwelfth);
    return 0;
}

bool parseSize(const char* text, Size& size) { return std::sscanf(text, "%dx%d", &size.width, &size.height) == 2; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s compare [--size WxH] [--light-settings auto|level] [LEVELS...] | "
                    "speed LEVEL.bsp [--size WxH] [--threads N]\n",
                    argv[0]);
        return 1;
    }
    const std::string mode = argv[1];
    Size size;
    int threads = 15, repeat = 3;
    bool automatic = true;
    std::vector<std::string> levels;
    if (mode == "speed") size = {1280, 720};
    for (int i = 2; i < argc; ++i) {
        // A flag counts only with a value after it; otherwise it is taken for a level's name, as
        // any unknown word is.
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            parseSize(argv[++i], size);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--light-settings") && i + 1 < argc)
            automatic = std::strcmp(argv[++i], "level") != 0;
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            levels.push_back(argv[i]);
    }
    if (mode == "compare") return compare(size, levels, automatic);
    if (mode == "speed" && levels.size() == 1) return speed(levels[0], size, threads, repeat);
    std::printf("unknown mode or missing level\n");
    return 1;
}
