#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "geometry/scene.h"
#include "image/image.h"
#include "render/settings.h"
#include "render/tracer.h"

// Runs one render on a thread of its own so that the caller can show progress.
class BackgroundTracer {
public:
    // True from start() until the job has finished; false is stored with
    // release ordering, so a reader that loads false with acquire sees the
    // whole image.
    std::atomic<bool> running{false};
    Tracer tracer;
    std::unique_ptr<Scene> scene;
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

private:
    static void runJob(BackgroundTracer* job);
};
