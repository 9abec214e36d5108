// The serial steps before a render's first pixel, each on its own: the load,
// the copy of the shadow casters, the culled scene, the hierarchy over each
// of the two, and the lights' set-up of the full lighting (surface lights,
// the grid, a bounce pass where the level has one), with all cores free.
//
//   levelray_startup_bench LEVEL.bsp [google benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "level/loader.h"
#include "light/full_light.h"

using namespace levelray;

namespace {

std::string levelPath;

Scene load() {
    Scene scene;
    if (!loadLevelFile(levelPath, scene).status.ok()) {
        std::printf("cannot load %s\n", levelPath.c_str());
        std::exit(1);
    }
    fitCamerasToImage(scene.cameras, 640, 480);
    return scene;
}

void Load(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load());
}

void CopyCasters(benchmark::State& state) {
    const Scene scene = load();
    for (auto _ : state) benchmark::DoNotOptimize(copyCasterScene(scene));
}

void Cull(benchmark::State& state) {
    const Scene scene = load();
    for (auto _ : state) benchmark::DoNotOptimize(cullScene(scene, scene.cameras[0]));
}

void CasterHierarchy(benchmark::State& state) {
    const Scene casters = copyCasterScene(load());
    for (auto _ : state) benchmark::DoNotOptimize(Bvh::build(casters.polygons));
    state.counters["polygons"] = static_cast<double>(casters.polygons.size());
}

void VisibleHierarchy(benchmark::State& state) {
    const Scene scene = load();
    const Scene visible = cullScene(scene, scene.cameras[0]);
    for (auto _ : state) benchmark::DoNotOptimize(Bvh::build(visible.polygons));
    state.counters["polygons"] = static_cast<double>(visible.polygons.size());
}

void FullLightSetUp(benchmark::State& state) {
    const Scene scene = load();
    Scene casters = copyCasterScene(scene);
    buildAccel(casters);
    for (auto _ : state) benchmark::DoNotOptimize(prepareFullRender(scene, casters, FullLightRays()));
}

}  // namespace

BENCHMARK(Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyCasters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CasterHierarchy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VisibleHierarchy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FullLightSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::printf("usage: levelray_startup_bench LEVEL.bsp [benchmark flags]\n");
        return 2;
    }
    levelPath = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
