/*
 * Runs one render on its own thread and reports its end through atomic flags and a condition
 * variable. start() stores the scene and camera and launches runJob, which renders into image,
 * signals once when the pixels are complete and again when the job is over. The two wait methods
 * sleep on that signal.
 */
#include "sched/background.h"

#include <new>
#include <system_error>

#include "sched/render_job.h"

namespace levelray {

BackgroundTracer::BackgroundTracer(const RenderSettings& settings)
    : tracer(settings), image(settings.width, settings.height, 0) {}

BackgroundTracer::~BackgroundTracer() {
    running.store(false, std::memory_order_release);
    tracer.cancel = true;
    // The job uses this object through a raw pointer, so its thread must end before any member is
    // destroyed.
    if (thread.joinable()) thread.join();
}

void BackgroundTracer::start(const Scene& scene_, const Camera& camera_) {
    if (running.load(std::memory_order_acquire)) return;
    start(std::make_shared<const Scene>(scene_), camera_);
}

void BackgroundTracer::start(std::shared_ptr<const Scene> scene_, const Camera& camera_) {
    if (running.load(std::memory_order_acquire)) return;
    scene = std::move(scene_);
    camera = std::make_unique<Camera>(camera_);
    // A finished thread stays joinable until joined, and assigning to a joinable std::thread would
    // terminate the program.
    if (thread.joinable()) thread.join();
    imageReady.store(false, std::memory_order_relaxed);
    running.store(true, std::memory_order_release);
    thread = std::thread(&BackgroundTracer::runJob, this);
}

void BackgroundTracer::runJob(BackgroundTracer* job) {
    std::this_thread::yield();
    if (job->scene) {
        // Nothing may leave this thread: a failure becomes the flag the
        // caller reads once running is false.
        try {
            render(job->tracer, *job->scene, *job->camera, job->image, buildAccel, [job] {
                {
                    // Storing the flag under the mutex keeps a waiter from missing the signal
                    // between testing its condition and going to sleep.
                    std::lock_guard<std::mutex> lock(job->finishMutex);
                    job->imageReady.store(true, std::memory_order_release);
                }
                job->finishedSignal.notify_all();
            });
        } catch (const std::bad_alloc&) {
            job->outOfMemory = true;
        } catch (const std::system_error& error) {
            // A worker thread could not be started; anything else is a fault.
            if (error.code() != std::errc::resource_unavailable_try_again) throw;
            job->outOfMemory = true;
        }
        // Released before running is cleared, since start() may write both pointers as soon as it
        // reads false.
        job->scene.reset();
        job->camera.reset();
    }
    {
        std::lock_guard<std::mutex> lock(job->finishMutex);
        job->running.store(false, std::memory_order_release);
    }
    job->finishedSignal.notify_all();
}

bool BackgroundTracer::waitUntilFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(finishMutex);
    return finishedSignal.wait_for(lock, timeout, [this] { return !running.load(std::memory_order_acquire); });
}

// True can also mean that the job ended without a complete image, so imageReady tells the two
// apart.
bool BackgroundTracer::waitUntilImageReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(finishMutex);
    return finishedSignal.wait_for(lock, timeout, [this] {
        return imageReady.load(std::memory_order_acquire) || !running.load(std::memory_order_acquire);
    });
}

}  // namespace levelray
