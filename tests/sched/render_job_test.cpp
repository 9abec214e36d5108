#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "geometry/polygon.h"
#include "sched/render_job.h"
#include "util/threads.h"

namespace levelray {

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

// Threads of this process, as the system lists them.
size_t threadCount() {
    std::error_code code;
    size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", code), end; !code && it != end; it.increment(code))
        ++n;
    return code ? 0 : n;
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

TEST(PixelOrder, RowsFromTheBottomEachFromTheLeft) {
    const PixelOrder wide(3, 2);
    ASSERT_EQ(wide.count(), 6u);
    const int32_t expected[6][3] = {{0, 1, 12}, {1, 1, 16}, {2, 1, 20}, {0, 0, 0}, {1, 0, 4}, {2, 0, 8}};
    for (size_t i = 0; i < 6; ++i) {
        const Pixel pixel = wide.pixel(i);
        EXPECT_EQ(pixel.x, expected[i][0]) << i;
        EXPECT_EQ(pixel.y, expected[i][1]) << i;
        EXPECT_EQ(pixel.byteOffset, expected[i][2]) << i;
    }
    // The largest picture: offsets near 2^31 bytes do not overflow.
    const PixelOrder largest(65535, 8191);
    const Pixel first = largest.pixel(0);
    EXPECT_EQ(first.y, 8190);
    EXPECT_EQ(first.byteOffset, (8190 * 65535) * 4);
    const Pixel last = largest.pixel(largest.count() - 1);
    EXPECT_EQ(last.x, 65534);
    EXPECT_EQ(last.y, 0);
    EXPECT_EQ(last.byteOffset, 65534 * 4);
    EXPECT_EQ(PixelOrder(0, 5).count(), 0u);
    EXPECT_EQ(PixelOrder(5, 0).count(), 0u);
    EXPECT_EQ(PixelOrder(-2, 5).count(), 0u);
    // From the top, for files that hold the top row first.
    const PixelOrder fromTop(3, 2, true);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fromTop.pixel(i).y, int32_t(i / 3)) << i;
        EXPECT_EQ(fromTop.pixel(i).byteOffset, int32_t(i * 4)) << i;
    }
}

TEST(RenderJob, ProgressRisesFromZeroToExactlyOneAndEveryPixelIsWritten) {
    const auto scene = std::make_shared<const Scene>(smallRoom());
    const int32_t sizes[][2] = {{48, 36}, {7, 1}, {0, 5}, {5, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        RenderJob job(smallSettings(size[0], size[1], 3));
        EXPECT_EQ(job.progress(), 0.0f);
        job.start(scene, scene->cameras[0]);
        // No look at running() here: on a busy machine a tiny or empty
        // picture may be finished before this thread runs again.
        float last = 0.0f;
        bool ordered = true;
        while (job.running()) {
            const float p = job.progress();
            ordered = ordered && p >= last && p <= 1.0f;
            last = p;
            std::this_thread::yield();
        }
        EXPECT_TRUE(ordered);
        EXPECT_EQ(job.progress(), 1.0f);
        EXPECT_EQ(writtenPixels(job.image()), static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]));
        // The finished job holds on to no scene.
        EXPECT_EQ(scene.use_count(), 1);
    }
}

TEST(RenderJob, ImageReadyEndsTheWaitWithEveryPixelWritten) {
    const auto scene = std::make_shared<const Scene>(smallRoom());
    RenderJob job(smallSettings(64, 48, 3));
    job.start(scene, scene->cameras[0]);
    while (!job.waitUntilImageReady(std::chrono::milliseconds(5))) {
    }
    EXPECT_TRUE(job.imageReady());
    EXPECT_FALSE(job.outOfMemory());
    EXPECT_EQ(writtenPixels(job.image()), 64u * 48u);
}

// The rows reported finished, from the bottom (or the top), are whole while
// the rest is still traced, and the count only grows, to the height at the end.
TEST(RenderJob, FinishedRowsAreWholeInTheirOrder) {
    const auto scene = std::make_shared<const Scene>(smallRoom());
    for (bool fromTop : {false, true}) {
        SCOPED_TRACE(fromTop ? "from the top" : "from the bottom");
        RenderSettings settings = smallSettings(200, 150, 3);
        settings.shadowRays = 16;
        settings.occlusionRays = 64;
        RenderJob job(settings);
        job.traceRowsFromTop(fromTop);
        job.start(scene, scene->cameras[0]);
        size_t last = 0, partial = 0;
        const size_t rowBytes = 200 * 4;
        const std::vector<uint8_t>& pixels = job.image().pixels;
        for (;;) {
            const bool ready = job.waitUntilImageReady(std::chrono::milliseconds(1));
            const size_t rows = job.finishedRows();
            EXPECT_GE(rows, last);
            EXPECT_LE(rows, 150u);
            const size_t begin = fromTop ? 0 : (150 - rows) * rowBytes;
            const size_t end = fromTop ? rows * rowBytes : pixels.size();
            for (size_t i = begin + 3; i < end; i += 4)
                ASSERT_EQ(pixels[i], 255) << "row " << i / rowBytes << " of " << rows << " finished";
            if (!ready && rows > 0 && rows < 150) ++partial;
            last = rows;
            if (ready) break;
        }
        EXPECT_EQ(last, 150u);
        EXPECT_GT(partial, 0u) << "no reading came while the picture was traced";
    }
}

TEST(RenderJob, StartWhileRunningLeavesTheJobAloneAndAFinishedJobRestarts) {
    // A second start must not touch the scene the job is reading (a
    // sanitizer build sees any such write as a race).
    const auto scene = std::make_shared<const Scene>(smallRoom());
    auto other = std::make_shared<Scene>(*scene);
    other->polygons.clear();
    RenderJob job(smallSettings(64, 48, 2));
    job.start(scene, scene->cameras[0]);
    job.start(other, scene->cameras[0]);
    while (job.running()) std::this_thread::yield();
    EXPECT_EQ(writtenPixels(job.image()), 64u * 48u);

    std::fill(job.image().pixels.begin(), job.image().pixels.end(), 0);
    job.start(other, other->cameras[0]);
    while (job.running()) std::this_thread::yield();
    EXPECT_EQ(writtenPixels(job.image()), 64u * 48u);
}

TEST(RenderJob, CancelEndsTheRenderAndLeavesUnrunPixelsUntouched) {
    Camera camera = Camera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    camera.rightScale = 1.0f;
    camera.upScale = 1.0f;
    RenderSettings settings = smallSettings(1001, 999, 2);
    settings.detail = 1;
    RenderJob job(settings);
    job.start(std::make_shared<const Scene>(), camera);
    // Progress moves only once the workers have begun.
    while (job.progress() == 0.0f) std::this_thread::yield();
    job.cancel();
    while (job.running()) std::this_thread::yield();
    EXPECT_FALSE(job.imageReady());
    EXPECT_EQ(job.progress(), 1.0f);
    const size_t written = writtenPixels(job.image());
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 1001u * 999u);
}

TEST(RenderJob, DestroyedMidRenderStopsItsThreads) {
    // The job's own thread is gone once it is destroyed, and the workers of
    // the run's pool, which stay, have left its pixels: sanitizer builds
    // catch any pixel written after the image is gone.
    // ThreadSanitizer starts a helper thread of its own with the first thread
    // the process makes: one thread started and joined first keeps it out
    // of the count. The pool's workers are all there before it, as many as
    // a render may ask for.
    std::thread([] {}).join();
    WorkerPool& pool = WorkerPool::ofRun();
    pool.startWorkers(pool.size());
    const size_t before = threadCount();
    ASSERT_GT(before, 0u);
    const auto scene = std::make_shared<const Scene>(smallRoom());
    auto job = std::make_unique<RenderJob>(smallSettings(900, 700, 4));
    job->start(scene, scene->cameras[0]);
    while (job->progress() == 0.0f) std::this_thread::yield();
    EXPECT_EQ(threadCount(), before + 1);  // the job's own
    job.reset();
    EXPECT_EQ(threadCount(), before);
}

TEST(RenderJob, PictureWithRandomRaysIsTheSameOnAnyThreadCountAndEveryRun) {
    // Soft shadows and ambient occlusion draw random numbers; each pixel's
    // draws depend on that pixel alone.
    const Scene scene = smallRoom();
    auto picture = [&](int32_t threads) {
        RenderSettings settings = smallSettings(40, 30, threads);
        settings.shadowRays = 10;
        settings.occlusionRays = 32;
        RenderJob job(settings);
        job.run(scene, scene.cameras[0]);
        EXPECT_TRUE(job.imageReady()) << threads << " threads";
        return job.image().pixels;
    };
    const std::vector<uint8_t> one = picture(1);
    for (int32_t threads : {1, 2, 3, 16}) EXPECT_EQ(picture(threads), one) << threads << " threads";
    // The floor, the wall, the slab and its shadow at least: not a blank picture.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < one.size(); i += 4) colours.insert(one[i] | one[i + 1] << 8 | one[i + 2] << 16);
    EXPECT_GE(colours.size(), 4u);
}

}  // namespace levelray
