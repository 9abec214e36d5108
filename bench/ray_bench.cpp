// Rays per second of the nearest-hit and occlusion queries, linear against the
// hierarchy, and the hierarchy's build time. Scenes: a synthetic level of
// about 10,000 polygons, and the levels in $LEVELRAY_LEVELS once a level
// loader is part of the build.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "geometry/polygon.h"
#include "geometry/scene.h"

#ifdef LEVELRAY_HAVE_EMBREE
#include "bench/embree_accel.h"
#endif
#include "level/loader.h"

using namespace levelray;

namespace {

// Measures how many rays per second the nearest-hit and occlusion queries answer, replaying the
// same recorded rays through each way of answering. A workload casts one ray per pixel through the
// level's first camera and derives shadow and occlusion rays from the points hit. Registering it
// builds the hierarchies, stores it in a global list and hands the benchmark library raw pointers
// to it; the timed loops run only once main has registered everything. One seeded generator passes
// through these steps, so their order decides which scene and rays come out.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Rays per pass of a timed loop, which spreads the cost of the loop itself. The 76,800 primary
// rays of an image take 300 passes.
constexpr int kBatch = 256;

struct QueryRay {
    Ray ray;
    float maxDistance;
};

// Primary rays are asked of the visible scene, shadow and occlusion rays of the casters.
// Benchmarks point into this object, so it must stay unchanged once registered.
struct Workload {
    std::string name;
    Scene visible;
    Scene casters;
    std::vector<QueryRay> primary;
    std::vector<QueryRay> shadow;
    std::vector<QueryRay> occlusion;
};

// Quad c, c + a, c + a + b, c + b cut into cells of at most `cell` units; it
// faces cross(b, a), the side from which the corners run clockwise.
void addQuad(std::vector<Polygon>& out, const Vec3& c, const Vec3& a, const Vec3& b, float cell) {
    // Rounding up keeps a cell no longer than asked: 100 units at a cell of 64 give 2 cells of 50.
    // The minimum of 1 avoids a division by zero below.
    const int na = std::max(1, static_cast<int>(std::ceil(length(a) / cell)));
    const int nb = std::max(1, static_cast<int>(std::ceil(length(b) / cell)));
    const Vec3 normal = normalized(cross(b, a));
    const Vec3 da = a * (1.0f / static_cast<float>(na)), db = b * (1.0f / static_cast<float>(nb));
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            const Vec3 o = c + static_cast<float>(i) * da + static_cast<float>(j) * db;
            Polygon p = preparePolygon({o, o + da, o + da + db, o + db}, normal, Material());
            p.solid = true;
            out.push_back(std::move(p));
        }
    }
}

// Faces of an axis-aligned box, outward or (for the hall) inward.
void addBox(std::vector<Polygon>& out, const Vec3& lo, const Vec3& hi, bool inward, float cell) {
    const Vec3 size = hi - lo;
    const Vec3 centre = 0.5f * lo + 0.5f * hi;
    const Vec3 ex(size.x, 0, 0), ey(0, size.y, 0), ez(0, 0, size.z);
    struct Face {
        Vec3 c, a, b;
    };
    const Face faces[6] = {{lo, ex, ey}, {lo + ez, ex, ey}, {lo, ex, ez},
                           {lo + ey, ex, ez}, {lo, ey, ez}, {lo + ex, ey, ez}};
    for (const Face& f : faces) {
        const Vec3 middle = f.c + 0.5f * f.a + 0.5f * f.b;
        const bool outward = dot(cross(f.b, f.a), middle - centre) > 0.0f;
        // Swapping the two edges reverses cross(b, a) and so the side the quad faces. The face
        // (lo, ex, ey) points down, away from the centre: a solid box takes it as it is, the hall
        // swaps it to get a floor facing up.
        if (outward != inward)
            addQuad(out, f.c, f.a, f.b, cell);
        else
            addQuad(out, f.c, f.b, f.a, cell);
    }
}

Scene syntheticLevel(std::mt19937& rng) {
    Scene scene;
    std::uniform_real_distribution<float> coord(-1800.0f, 1800.0f), extent(16.0f, 160.0f), height(16.0f, 400.0f);
    addBox(scene.polygons, Vec3(-2048, -2048, -256), Vec3(2048, 2048, 512), true, 128.0f);
    // The hall supplies 2 * 32 * 32 + 4 * 32 * 6 = 2816 polygons. Whole boxes are added to it, so
    // the count can pass 10,000 a little: the largest box, 160 x 160 x 400, has 2 * 3 * 3 + 4 * 3
    // * 7 = 102.
    while (scene.polygons.size() < 10000) {
        const Vec3 lo(std::round(coord(rng)), std::round(coord(rng)), std::round(coord(rng) * 0.1f) - 256.0f);
        const Vec3 hi = lo + Vec3(std::round(extent(rng)), std::round(extent(rng)), std::round(height(rng)));
        addBox(scene.polygons, lo, hi, false, 64.0f);
    }
    for (int i = 0; i < 40; ++i) {
        Light light;
        light.position = Vec3(coord(rng), coord(rng), 300.0f);
        light.intensity = 300.0f;
        light.range = 600.0f;
        light.size = 16.0f;
        scene.lights.pointLights.push_back(light);
    }
    Camera camera = Camera::lookAt(Vec3(-1900, -1900, 200), normalized(Vec3(1, 1, -0.2f)), Vec3(0, 0, 1));
    camera.rightScale = std::tan(1.0471667f) * 0.5f;
    camera.upScale = camera.rightScale * static_cast<float>(kHeight) / static_cast<float>(kWidth);
    scene.cameras.push_back(camera);
    return scene;
}

// The rays of one render at kWidth x kHeight: primary rays, rays toward the
// lights from every lit point, and folded hemisphere rays of length 16.
std::unique_ptr<Workload> makeWorkload(const std::string& name, const Scene& level, std::mt19937& rng) {
    auto w = std::make_unique<Workload>();
    w->name = name;
    const Camera& camera = level.cameras[0];
    w->visible = cullScene(level, camera);
    w->casters = copyCasterScene(level);
    std::vector<Vec3> lights;
    for (const Light& l : level.lights.pointLights) lights.push_back(l.position);
    for (const SpotLight& l : level.lights.spotLights) lights.push_back(l.position);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Samples the pixel's centre: column 0 gives (0.5 / 320 - 0.5) * 2 = -0.996875. The
            // factor -2 for rows turns that axis round, so row 0 gives about 0.9958.
            const float ndcX = ((static_cast<float>(x) + 0.5f) / kWidth - 0.5f) * 2.0f;
            const float ndcY = ((static_cast<float>(y) + 0.5f) / kHeight - 0.5f) * -2.0f;
            const Ray primary = camera.primaryRay(ndcX, ndcY);
            w->primary.push_back({primary, camera.farDistance});
            HitInfo hit;
            // The linear routine finds the hit, so the recorded rays do not depend on the
            // hierarchy being measured. A pixel that misses keeps its primary ray but adds no
            // other.
            if (primary.intersectPolygons(camera.farDistance, w->visible.polygons, &hit) < 0) continue;
            if (!lights.empty()) {
                // The nearest light, as the range test leaves mostly near ones.
                const Vec3* best = &lights[0];
                for (const Vec3& l : lights)
                    if (lengthSquared(l - hit.point) < lengthSquared(*best - hit.point)) best = &l;
                const Vec3 v = *best + Vec3(unit(rng), unit(rng), unit(rng)) * 4.0f - hit.point;
                const float len = length(v);
                // The direction gets unit length, so the limit len ends the ray at the jittered
                // light position and nothing behind it counts as a blocker. A zero length has no
                // direction and is skipped.
                if (len > 0.0f) w->shadow.push_back({{hit.point, Vec3(v.x / len, v.y / len, v.z / len)}, len});
            }
            Vec3 d(unit(rng), unit(rng), unit(rng));
            if (lengthSquared(d) > 1e-4f) {
                d = normalized(d);
                const float t = dot(hit.normal, d);
                // Scaling by t folds the ray to the side the normal points to: with t = -0.5, t *
                // d is d reversed at half length, and normalizing restores the length.
                w->occlusion.push_back({{hit.point, normalized(t * d)}, 16.0f});
            }
        }
    }
    // Kept in pixel order, the order in which a render casts them.
    return w;
}

void nearestLinear(benchmark::State& state, const Workload* w) {
    const auto& rays = w->primary;
    // Kept outside the timed loop, so each batch goes on where the last one stopped instead of
    // repeating the first 256 rays.
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const QueryRay& q = rays[next];
            // Wraps by a comparison, cheaper than a remainder. The list must not be empty, which
            // holds here as each pixel has a primary ray.
            next = next + 1 == rays.size() ? 0 : next + 1;
            HitInfo hit;
            benchmark::DoNotOptimize(q.ray.intersectPolygons(q.maxDistance, w->visible.polygons, &hit));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void nearestBvh(benchmark::State& state, const Workload* w) {
    const auto& rays = w->primary;
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const QueryRay& q = rays[next];
            next = next + 1 == rays.size() ? 0 : next + 1;
            HitInfo hit;
            // Asks the scene, which uses the accel it holds, so the same function also times
            // Embree on a workload with that accel.
            benchmark::DoNotOptimize(w->visible.nearestHit(q.ray, q.maxDistance, &hit));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void occlusionLinear(benchmark::State& state, const Workload* w, const std::vector<QueryRay>* rays) {
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const QueryRay& q = (*rays)[next];
            next = next + 1 == rays->size() ? 0 : next + 1;
            benchmark::DoNotOptimize(q.ray.isOccluded(q.maxDistance, w->casters));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void occlusionBvh(benchmark::State& state, const Workload* w, const std::vector<QueryRay>* rays) {
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const QueryRay& q = (*rays)[next];
            next = next + 1 == rays->size() ? 0 : next + 1;
            // An occlusion query may stop at the first blocker it finds, so the rate depends on
            // how many of the rays are blocked.
            benchmark::DoNotOptimize(w->casters.occluded(q.ray, q.maxDistance));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void buildBvh(benchmark::State& state, const std::vector<Polygon>* polygons) {
    // The tree is a temporary that dies inside the loop, so the time includes freeing it.
    for (auto _ : state) benchmark::DoNotOptimize(Bvh::build(*polygons));
    state.counters["polygons"] = static_cast<double>(polygons->size());
}

// Owns the workloads until the program ends. It holds pointers, so its growth moves no workload
// and the addresses given to the benchmarks stay valid.
std::vector<std::unique_ptr<Workload>> workloads;
std::vector<std::unique_ptr<std::vector<Polygon>>> buildLists;

void registerWorkload(std::unique_ptr<Workload> w) {
    Workload* p = w.get();
    workloads.push_back(std::move(w));
    // Must come before the statistics, which are read from the hierarchy this call stores in the
    // scene.
    buildAccel(p->visible);
    buildAccel(p->casters);
    const Bvh::Stats vs = Bvh::of(p->visible)->stats();
    const Bvh::Stats cs = Bvh::of(p->casters)->stats();
    std::printf("%s: visible %zu polygons (%zu always tested, depth %d), casters %zu (%zu, depth %d), margin %g\n",
                p->name.c_str(), p->visible.polygons.size(), vs.alwaysTested, vs.depth, p->casters.polygons.size(),
                cs.alwaysTested, cs.depth, static_cast<double>(cs.margin));
    const std::string n = p->name;
    benchmark::RegisterBenchmark((n + "/nearest/linear").c_str(), nearestLinear, p);
    benchmark::RegisterBenchmark((n + "/nearest/bvh").c_str(), nearestBvh, p);
    // An empty list gets no benchmark, as the loops read its first ray unchecked. A level without
    // lights has no shadow rays.
    if (!p->shadow.empty()) {
        benchmark::RegisterBenchmark((n + "/shadow/linear").c_str(), occlusionLinear, p, &p->shadow);
        benchmark::RegisterBenchmark((n + "/shadow/bvh").c_str(), occlusionBvh, p, &p->shadow);
    }
    if (!p->occlusion.empty()) {
        benchmark::RegisterBenchmark((n + "/occlusion/linear").c_str(), occlusionLinear, p, &p->occlusion);
        benchmark::RegisterBenchmark((n + "/occlusion/bvh").c_str(), occlusionBvh, p, &p->occlusion);
    }
#ifdef LEVELRAY_HAVE_EMBREE
    // The same rays traced by Embree, one thread; the device lives as long as the program.
    static RTCDevice device = rtcNewDevice("threads=1");
    // Works on a copy, since replacing the accel in p would change what the bvh benchmarks
    // registered above measure.
    auto e = std::make_unique<Workload>(*p);
    e->visible.accel = std::make_shared<EmbreeAccel>(device, e->visible.polygons);
    e->casters.accel = std::make_shared<EmbreeAccel>(device, e->casters.polygons);
    Workload* q = e.get();
    workloads.push_back(std::move(e));
    benchmark::RegisterBenchmark((n + "/nearest/embree").c_str(), nearestBvh, q);
    if (!q->shadow.empty()) benchmark::RegisterBenchmark((n + "/shadow/embree").c_str(), occlusionBvh, q, &q->shadow);
    if (!q->occlusion.empty())
        benchmark::RegisterBenchmark((n + "/occlusion/embree").c_str(), occlusionBvh, q, &q->occlusion);
#endif
    buildLists.push_back(std::make_unique<std::vector<Polygon>>(p->casters.polygons));
    benchmark::RegisterBenchmark((n + "/build").c_str(), buildBvh, buildLists.back().get())
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 rng(12345);
    registerWorkload(makeWorkload("synthetic", syntheticLevel(rng), rng));
    if (const char* dir = std::getenv("LEVELRAY_LEVELS")) {
        const char* names[] = {"pd_ionous", "pd_lava", "pd_keys", "brick01"};
        for (const char* name : names) {
            Scene level;
            const std::string path = std::string(dir) + "/" + name + ".bsp";
            if (!loadLevelFile(path, level).status.ok() || level.cameras.empty()) {
                std::printf("skipping %s\n", path.c_str());
                continue;
            }
            // Must come before makeWorkload, which casts its rays through this camera for a 320 x
            // 240 image.
            fitCamerasToImage(level.cameras, kWidth, kHeight);
            registerWorkload(makeWorkload(name, level, rng));
        }
    } else {
        std::printf("LEVELRAY_LEVELS is not set: synthetic scene only\n");
    }
    // Registration is done by now, so a filter among the flags picks which benchmarks run but does
    // not shorten the preparation above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
