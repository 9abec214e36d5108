#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "geometry/camera.h"
#include "geometry/scene.h"
#include "image/image.h"
#include "render/pixel.h"
#include "render/settings.h"

namespace levelray {

// The order of a render's pixels: row after row from the bottom of the
// image (or from the top), each from left to right. A run of pixels writes
// consecutive bytes, so two workers share a cache line of the image only
// where their runs meet, and rows are finished in the order a TGA file (or
// a PNG file) holds them. A pixel's rays depend on its position alone, so
// the order changes no picture. Tasks make the pixels of their own indices,
// so no list of the whole picture is ever built.
struct PixelOrder {
    int32_t width = 0;
    int32_t height = 0;
    bool fromTop = false;

    PixelOrder(int32_t width, int32_t height, bool fromTop = false);

    // Number of pixels; 0 when either size is not positive.
    size_t count() const;
    // Pixel number `index`, 0 <= index < count().
    Pixel pixel(size_t index) const;
};

// How the rays of a render find the polygons they meet: through the
// hierarchies built for the render, or by a visit of every polygon (the
// plain routines, which benchmarks compare against).
enum class RayQueries { hierarchy, linear };

// One render of a picture of settings.width x settings.height: the scenes it
// derives, the settings.threads lanes on the run's pool (WorkerPool::ofRun)
// that trace its pixels, and what a caller follows meanwhile (progress, the
// rows finished, whether it is done). run() renders on the calling thread,
// start() on a thread of the job's own; the destructor cancels a render in
// progress and waits for its thread and for the workers to leave it.
class RenderJob {
public:
    explicit RenderJob(const RenderSettings& settings, RayQueries queries = RayQueries::hierarchy);
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;
    ~RenderJob();

    // Traces the rows from the top of the image, else from the bottom: the
    // order of the file a writer makes of them meanwhile. Set before a render.
    void traceRowsFromTop(bool fromTop) { rowsFromTop_ = fromTop; }

    // Renders scene from camera into image(); returns when every pixel is
    // written or the render is cancelled. Throws std::bad_alloc when memory
    // runs out, std::system_error when a worker cannot be started.
    void run(const Scene& scene, const Camera& camera);
    // The same on the job's own thread; does nothing while a render runs.
    // The scene must stay unchanged until the job has finished; the job lets
    // go of it then. A failure sets outOfMemory().
    void start(std::shared_ptr<const Scene> scene, const Camera& camera);
    // Ends the render in progress early; the pixels not yet traced stay as they were.
    void cancel() { cancel_.store(true); }

    // From 0 to 1 in the course of a render; 1 once it has ended.
    float progress() const { return progress_.load(); }
    // Rows of the image, counted in the order traced, whose every pixel is
    // final, so that a writer may take them while the rest is traced.
    size_t finishedRows() const { return finishedRows_.load(std::memory_order_acquire); }
    // True from start() until the job's thread has finished; once it reads
    // false the whole image (and outOfMemory()) may be read.
    bool running() const { return running_.load(std::memory_order_acquire); }
    // True once every pixel is written, while the job may still be joining
    // its workers and freeing its scenes; never after a cancel or a failure.
    bool imageReady() const { return imageReady_.load(std::memory_order_acquire); }
    // True when the render on the job's thread ran out of memory (or of
    // threads); the image is then incomplete.
    bool outOfMemory() const { return outOfMemory_.load(); }
    // Of those failures, a worker thread that could not be started.
    bool threadsFailed() const { return threadsFailed_.load(); }
    // Blocks until the image is ready or the job's thread has finished, or
    // until the timeout; true unless the timeout ended the wait.
    bool waitUntilImageReady(std::chrono::milliseconds timeout);

    // The picture. Read it while a render runs only up to finishedRows().
    const Image& image() const { return image_; }
    Image& image() { return image_; }

private:
    void render(const Scene& scene, const Camera& camera);
    void markImageReady();
    void runOnThread();

    const RenderSettings settings_;
    const RayQueries queries_;
    bool rowsFromTop_ = false;
    Image image_;
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> cancel_{false};
    std::atomic<size_t> finishedRows_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> imageReady_{false};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> threadsFailed_{false};
    // What the job's thread renders; released when it has finished.
    std::shared_ptr<const Scene> scene_;
    Camera camera_;
    std::thread thread_;
    std::mutex finishMutex_;
    std::condition_variable finishedSignal_;
};

}  // namespace levelray
