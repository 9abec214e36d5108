#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "geometry/polygon.h"
#include "sched/background.h"
#include "sched/render_job.h"

namespace {

// A quad facing along `normal`, wound so that its edge planes point inwards.
Polygon quad(const Vec3& center, const Vec3& normal, const Vec3& vAxis, float uExtent, float vExtent,
             const Vec3& tint) {
    const Vec3 u = cross(vAxis, normal) * uExtent;
    const Vec3 v = vAxis * vExtent;
    Material material;
    material.tint = tint;
    Polygon p = preparePolygon({center - u - v, center - u + v, center + u + v, center + u - v}, normal, material);
    p.solid = true;
    return p;
}

// A floor, a back wall and a raised slab under a point light, seen from the front.
Scene smallRoom() {
    Scene scene;
    scene.polygons.push_back(quad({100, 0, 0}, {0, 0, 1}, {0, 1, 0}, 100, 100, {0.8f, 0.7f, 0.6f}));
    scene.polygons.push_back(quad({200, 0, 75}, {-1, 0, 0}, {0, 0, 1}, 100, 75, {0.3f, 0.5f, 0.9f}));
    scene.polygons.push_back(quad({100, 0, 40}, {0, 0, 1}, {0, 1, 0}, 20, 20, {0.9f, 0.2f, 0.2f}));
    Light light;
    light.position = Vec3(110, 10, 120);
    light.intensity = 300;
    light.falloff = 1;
    light.range = 300;
    light.size = 16;
    scene.lights.pointLights.push_back(light);
    scene.lights.ambient = 0.1f;
    Camera camera = Camera::lookAt({-40, 0, 90}, {1, 0, -0.45f}, {0, 0, 1});
    camera.rightScale = 1.0f;
    camera.upScale = 0.75f;
    scene.cameras.push_back(camera);
    return scene;
}

RenderSettings smallSettings(int32_t width, int32_t height, int32_t threads) {
    RenderSettings s;
    s.width = width;
    s.height = height;
    s.detail = 2;
    s.shadowRays = 0;
    s.occlusionRays = 0;
    s.threads = threads;
    return s;
}

size_t writtenPixels(const Image& image) {
    size_t n = 0;
    for (size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] == 255;
    return n;
}

}  // namespace

TEST(PixelInputs, ClimbEachColumnFromTheRightEdge) {
    const std::vector<RayInput> inputs = makePixelInputs(2, 2, 0);
    ASSERT_EQ(inputs.size(), 4u);
    const int32_t expected[4][3] = {{1, 1, 12}, {1, 0, 4}, {0, 1, 8}, {0, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(inputs[i].x, expected[i][0]) << i;
        EXPECT_EQ(inputs[i].y, expected[i][1]) << i;
        EXPECT_EQ(inputs[i].pixelOffset, expected[i][2]) << i;
    }
    const std::vector<RayInput> wide = makePixelInputs(3, 2, 0);
    EXPECT_EQ(wide[1].pixelOffset, (2 + 0 * 3) * 4);
    EXPECT_EQ(wide[0].pixelOffset, (2 + 1 * 3) * 4);
    EXPECT_TRUE(makePixelInputs(0, 5, 0).empty());
    EXPECT_TRUE(makePixelInputs(5, 0, 0).empty());
    EXPECT_TRUE(makePixelInputs(-2, 5, 0).empty());
}

TEST(BackgroundTracer, ProgressRisesFromZeroToExactlyOneAndEveryPixelIsWritten) {
    const Scene scene = smallRoom();
    const int32_t sizes[][2] = {{48, 36}, {7, 1}, {0, 5}, {5, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        BackgroundTracer job(smallSettings(size[0], size[1], 3));
        EXPECT_EQ(job.tracer.progress.load(), 0.0f);
        job.start(scene, scene.cameras[0]);
        // No look at `running` here: on a busy machine a tiny or empty
        // picture may be finished before this thread runs again.
        float last = 0.0f;
        bool ordered = true;
        while (job.running.load(std::memory_order_acquire)) {
            const float p = job.tracer.progress.load();
            ordered = ordered && p >= last && p <= 1.0f;
            last = p;
            std::this_thread::yield();
        }
        EXPECT_TRUE(ordered);
        EXPECT_EQ(job.tracer.progress.load(), 1.0f);
        EXPECT_EQ(writtenPixels(job.image), static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]));
        EXPECT_FALSE(job.scene);
        EXPECT_FALSE(job.camera);
    }
}

TEST(BackgroundTracer, StartWhileRunningLeavesTheJobAloneAndAFinishedJobRestarts) {
    // A second start must not touch the copies the job is reading (a
    // sanitizer build sees any such write as a race).
    const Scene scene = smallRoom();
    Scene other = scene;
    other.polygons.clear();
    BackgroundTracer job(smallSettings(64, 48, 2));
    job.start(scene, scene.cameras[0]);
    job.start(other, scene.cameras[0]);
    while (job.running.load(std::memory_order_acquire)) std::this_thread::yield();
    EXPECT_EQ(writtenPixels(job.image), 64u * 48u);

    std::fill(job.image.pixels.begin(), job.image.pixels.end(), 0);
    job.start(other, other.cameras[0]);
    while (job.running.load(std::memory_order_acquire)) std::this_thread::yield();
    EXPECT_EQ(writtenPixels(job.image), 64u * 48u);
}

TEST(Tracer, CancelEndsTheRenderAndLeavesUnrunPixelsUntouched) {
    const Scene empty;
    Camera camera = Camera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    camera.rightScale = 1.0f;
    camera.upScale = 1.0f;
    Tracer tracer(smallSettings(1001, 999, 2));
    tracer.settings.detail = 1;
    Image image(1001, 999);
    std::thread job([&] { tracer.render(empty, camera, image); });
    // Progress moves only inside the wait loop, after the render has cleared cancel.
    while (tracer.progress.load() == 0.0f) std::this_thread::yield();
    tracer.cancel = true;
    job.join();
    EXPECT_EQ(tracer.progress.load(), 1.0f);
    const size_t written = writtenPixels(image);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 1001u * 999u);
}

TEST(BackgroundTracer, DestroyedMidRenderStopsItsThreads) {
    // Sanitizer builds catch any pixel written after the image is gone.
    const Scene scene = smallRoom();
    auto job = std::make_unique<BackgroundTracer>(smallSettings(900, 700, 4));
    job->start(scene, scene.cameras[0]);
    while (job->tracer.progress.load() == 0.0f) std::this_thread::yield();
    job.reset();
    SUCCEED();
}

TEST(Tracer, PictureDoesNotDependOnTheThreadCount) {
    const Scene scene = smallRoom();
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t threads : {1, 3, 16}) {
        Tracer tracer(smallSettings(40, 30, threads));
        Image image(40, 30);
        tracer.render(scene, scene.cameras[0], image);
        EXPECT_EQ(writtenPixels(image), 40u * 30u) << threads << " threads";
        pictures.push_back(image.pixels);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
    // The floor, the wall, the slab and its shadow at least: not a blank picture.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < pictures[0].size(); i += 4)
        colours.insert(pictures[0][i] | pictures[0][i + 1] << 8 | pictures[0][i + 2] << 16);
    EXPECT_GE(colours.size(), 4u);
}
