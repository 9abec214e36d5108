#include "sched/background.h"

BackgroundTracer::BackgroundTracer(const RenderSettings& settings)
    : tracer(settings), image(settings.width, settings.height, 0) {}

BackgroundTracer::~BackgroundTracer() {
    running.store(false, std::memory_order_release);
    tracer.cancel = true;
    if (thread.joinable()) thread.join();
}

void BackgroundTracer::start(const Scene& scene_, const Camera& camera_) {
    if (running.load(std::memory_order_acquire)) return;
    scene = std::make_unique<Scene>(scene_);
    camera = std::make_unique<Camera>(camera_);
    if (thread.joinable()) thread.join();
    running.store(true, std::memory_order_release);
    thread = std::thread(&BackgroundTracer::runJob, this);
}

void BackgroundTracer::runJob(BackgroundTracer* job) {
    std::this_thread::yield();
    if (job->scene) {
        job->tracer.render(*job->scene, *job->camera, job->image);
        job->scene.reset();
        job->camera.reset();
    }
    job->running.store(false, std::memory_order_release);
}
