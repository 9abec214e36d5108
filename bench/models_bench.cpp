// What the point entities' models add to a picture: load, models, render
// and the scene's memory, with and without the models, in baked lighting,
// runs alternating, medians printed.
//
//   levelray_models_bench LEVEL.bsp GAME_FOLDER [--runs 9] [--size 1280x720x1] [--threads 15]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "level/entities.h"
#include "models/model_builder.h"
#include "level/loader.h"
#include "sched/render_job.h"

using namespace levelray;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The scene's polygons and textures, as the loader counts them.
double sceneMegabytes(const Scene& scene) {
    size_t bytes = 0;
    for (const Polygon& p : scene.polygons)
        bytes += sizeof(Polygon) + 32 + p.vertices.size() * (sizeof(Vec3) + sizeof(EdgePlane));
    for (const Texture& t : scene.textures) bytes += t.pixels.size() + t.fullbright.size();
    if (scene.modelLights) bytes += scene.modelLights->triangles.size() * sizeof(ModelTriangleLight);
    // Megabytes of a million bytes: 48,500,000 bytes print as 48.50.
    return double(bytes) / 1e6;
}

struct Run {
    double load = 0, models = 0, render = 0, megabytes = 0;
    size_t polygons = 0;
    int drawn = 0;
};

// Loads the level anew on each call, because adding models changes the scene and a reused one
// would keep them. The library comes from the caller and outlives the call, so model files read
// once can serve later runs.
Run picture(const std::string& path, const std::string& game, bool withModels, int width, int height, int detail,
            int threads, ModelLibrary& library) {
    Run run;
    Clock::time_point start = Clock::now();
    Scene scene;
    std::vector<Entity> entities;
    LoadOptions load;
    load.colourFile = true;
    load.entities = &entities;
    if (!loadLevelFile(path, scene, load).status.ok()) {
        std::printf("cannot load %s\n", path.c_str());
        std::exit(1);
    }
    run.load = since(start);
    // Restarted so that the load is not counted again. Without models the step is still timed and
    // comes out near zero.
    start = Clock::now();
    if (withModels) {
        // The load above has filled `entities`, which say what to place; the models themselves are
        // asked of the library by name.
        const EntityModelReport report = addEntityModels(scene, placeEntityModels(entities),
                                                         [&](const std::string& name) { return library.get(game, name); });
        run.drawn = report.drawn;
    }
    run.models = since(start);
    // Measured after the models are in and before the render, so the two kinds of run differ by
    // what the models brought.
    run.megabytes = sceneMegabytes(scene);
    run.polygons = scene.polygons.size();
    fitCamerasToImage(scene.cameras, width, height);
    RenderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.detail = detail;
    settings.threads = threads;
    settings.lighting = Lighting::baked;
    RenderJob job(settings);
    // Set after the job is built, so the time is that of the run alone.
    start = Clock::now();
    job.run(scene, scene.cameras[0]);
    run.render = since(start);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: %s LEVEL.bsp GAME_FOLDER [--runs 9] [--size 1280x720x1] [--threads 15]\n", argv[0]);
        return 1;
    }
    const std::string path = argv[1], game = argv[2];
    int runs = 9, width = 1280, height = 720, detail = 1, threads = int(std::thread::hardware_concurrency());
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%dx%d", &width, &height, &detail);
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    }
    ModelLibrary library;
    // The first run reads the model files; the rest reuse them, as a batch does.
    const Run first = picture(path, game, true, width, height, detail, threads, library);
    std::vector<Run> with, without;
    // Alternating spreads a slow drift of the machine, such as its clock rate, over both kinds
    // alike.
    for (int i = 0; i < runs; ++i) {
        without.push_back(picture(path, game, false, width, height, detail, threads, library));
        with.push_back(picture(path, game, true, width, height, detail, threads, library));
    }
    // The member pointer picks the field, so one function serves all three times. Each median is
    // taken on its own and may come from a different run.
    auto column = [](const std::vector<Run>& list, double Run::*field) {
        std::vector<double> values;
        for (const Run& r : list) values.push_back(r.*field);
        return median(values);
    };
    std::printf("%s at %dx%d detail %d, %d threads, baked; medians of %d runs\n", path.c_str(), width, height, detail,
                threads, runs);
    std::printf("%-16s %9s %9s %9s %9s %10s %9s\n", "", "load s", "models s", "render s", "total s", "polygons",
                "scene MB");
    auto row = [&](const char* name, const std::vector<Run>& list) {
        const double load = column(list, &Run::load), models = column(list, &Run::models),
                     render = column(list, &Run::render);
        // The total is the sum of the three medians, not the median of the totals. Polygons and
        // megabytes are those of the first run in the list.
        std::printf("%-16s %9.4f %9.4f %9.4f %9.4f %10zu %9.2f\n", name, load, models, render, load + models + render,
                    list[0].polygons, list[0].megabytes);
        return load + models + render;
    };
    // row() prints and also returns the total, which the last line divides: 0.5 s without and 0.6
    // s with models gives 1.20.
    const double a = row("without models", without);
    const double b = row("with models", with);
    // `first` is in neither list, so the reading of the model files stays out of the medians.
    std::printf("models drawn: %d; first reading of the model files: %.4f s; with / without: %.2f\n", first.drawn,
                first.models, b / a);
    return 0;
}
