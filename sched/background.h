#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "geometry/scene.h"
#include "image/image.h"
#include "render/settings.h"
#include "render/tracer.h"

namespace levelray {

// Runs one render on a thread of its own so that the caller can show progress.
class BackgroundTracer {
public:
    // True from start() until the job has finished; false is stored with
    // release ordering, so a reader that loads false with acquire sees the
    // whole image.
    std::atomic<bool> running{false};
    // Set before running is cleared when the render ran out of memory (or
    // of threads); the image is then incomplete.
    std::atomic<bool> outOfMemory{false};
    // Set once every pixel is written, while the job may still be joining
    // its workers and freeing its scenes.
    std::atomic<bool> imageReady{false};
    Tracer tracer;
    std::shared_ptr<const Scene> scene;  // the job's own copy, or the caller's scene shared
    std::unique_ptr<Camera> camera;
    Image image;
    std::thread thread;

    explicit BackgroundTracer(const RenderSettings& settings);
    BackgroundTracer(const BackgroundTracer&) = delete;
    BackgroundTracer& operator=(const BackgroundTracer&) = delete;
    // Cancels a render in progress and waits for its thread.
    ~BackgroundTracer();

    // Copies scene and camera and starts rendering; does nothing while a render runs.
    void start(const Scene& scene, const Camera& camera);
    // The same without a copy of the scene: it must stay unchanged until the
    // job has finished.
    void start(std::shared_ptr<const Scene> scene, const Camera& camera);

    // Blocks until the job has finished or the timeout has passed; true when
    // it has finished (running reads false).
    bool waitUntilFinished(std::chrono::milliseconds timeout);
    // The same, but also ends once the image is complete (imageReady).
    bool waitUntilImageReady(std::chrono::milliseconds timeout);

private:
    static void runJob(BackgroundTracer* job);

    std::mutex finishMutex;
    std::condition_variable finishedSignal;
};

}  // namespace levelray
