#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "light/full_light.h"
#include "render/pixel.h"
#include "geometry/samplers.h"
#include "render/shader.h"
#include "sched/render_job.h"
#include "sched/scheduler.h"
#include "util/threads.h"

namespace levelray {

namespace {

// How often the progress is published while the workers run.
constexpr std::chrono::milliseconds kProgressInterval(5);

}  // namespace

PixelOrder::PixelOrder(int32_t width_, int32_t height_, bool fromTop_)
    : width(width_), height(height_), fromTop(fromTop_) {}

size_t PixelOrder::count() const {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

Pixel PixelOrder::pixel(size_t index) const {
    Pixel pixel;
    pixel.x = static_cast<int32_t>(index % static_cast<size_t>(width));
    const int32_t row = static_cast<int32_t>(index / static_cast<size_t>(width));
    pixel.y = fromTop ? row : height - 1 - row;
    pixel.byteOffset = static_cast<int32_t>((pixel.x + static_cast<int64_t>(pixel.y) * width) *
                                            static_cast<int64_t>(Image::kBytesPerPixel));
    return pixel;
}

namespace {

// The scheduler's view of the pixels: index i is the i-th pixel of the order.
// A failed allocation on a worker is noted for the render to report, since
// it cannot leave the worker's thread. Each task is marked done after its
// last pixel, so that the render can tell which leading rows are final.
struct PixelRuns {
    const PixelContext* context;
    PixelOrder order;
    std::atomic<bool>* outOfMemory;
    size_t count = 0;    // pixels
    size_t perTask = 1;  // the scheduler's task size: task k starts at pixel k * perTask
    std::vector<std::atomic<uint8_t>> done;

    void process(size_t index) const {
        try {
            context->process(order.pixel(index));
        } catch (const std::bad_alloc&) {
            outOfMemory->store(true);
        }
    }
    void taskDone(size_t first, size_t /* count */) { done[first / perTask].store(1, std::memory_order_release); }
};

// Follows the tasks done in order: the rows, in the order traced, that are final.
class FinishedRows {
public:
    explicit FinishedRows(const PixelRuns& pixels) : pixels_(pixels) {}

    size_t rows() {
        while (next_ < pixels_.done.size() && pixels_.done[next_].load(std::memory_order_acquire)) ++next_;
        const size_t done = std::min(pixels_.count, next_ * pixels_.perTask);
        return pixels_.order.width > 0 ? done / static_cast<size_t>(pixels_.order.width) : 0;
    }

private:
    const PixelRuns& pixels_;
    size_t next_ = 0;
};

}  // namespace

RenderJob::RenderJob(const RenderSettings& settings, RayQueries queries)
    : settings_(settings), queries_(queries), image_(settings.width, settings.height) {}

RenderJob::~RenderJob() {
    cancel_.store(true);
    if (thread_.joinable()) thread_.join();
}

void RenderJob::run(const Scene& scene, const Camera& camera) {
    cancel_.store(false);
    render(scene, camera);
}

void RenderJob::start(std::shared_ptr<const Scene> scene, const Camera& camera) {
    if (running_.load(std::memory_order_acquire)) return;
    if (thread_.joinable()) thread_.join();
    scene_ = std::move(scene);
    camera_ = camera;
    cancel_.store(false);
    outOfMemory_.store(false);
    threadsFailed_.store(false);
    imageReady_.store(false, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&RenderJob::runOnThread, this);
}

void RenderJob::runOnThread() {
    if (scene_) {
        // Nothing may leave this thread: a failure becomes the flag the
        // caller reads once running() is false.
        try {
            render(*scene_, camera_);
        } catch (const std::bad_alloc&) {
            outOfMemory_.store(true);
        } catch (const std::system_error& error) {
            // A worker thread could not be started; anything else is a fault.
            if (error.code() != std::errc::resource_unavailable_try_again) throw;
            threadsFailed_.store(true);
            outOfMemory_.store(true);
        }
        scene_.reset();
    }
    {
        std::lock_guard<std::mutex> lock(finishMutex_);
        running_.store(false, std::memory_order_release);
    }
    finishedSignal_.notify_all();
}

void RenderJob::markImageReady() {
    {
        std::lock_guard<std::mutex> lock(finishMutex_);
        imageReady_.store(true, std::memory_order_release);
    }
    finishedSignal_.notify_all();
}

bool RenderJob::waitUntilImageReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(finishMutex_);
    return finishedSignal_.wait_for(lock, timeout, [this] {
        return imageReady_.load(std::memory_order_acquire) || !running_.load(std::memory_order_acquire);
    });
}

void RenderJob::render(const Scene& scene, const Camera& camera) {
    progress_ = 0.0f;
    finishedRows_ = 0;
    imageReady_.store(false, std::memory_order_relaxed);

    // The two scenes and their hierarchies are built side by side, the
    // samplers' tables with them, all before any worker starts; the workers
    // only read them. Baked light casts no shadow or occlusion ray: it needs
    // no caster scene.
    const bool castsRays = Shader::castsRays(settings_.lighting);
    const bool hierarchy = queries_ == RayQueries::hierarchy;
    Scene casterScene;
    Scene visibleScene;
    // Full light casts the compiler's shadows: a brush entity's only where its keys ask.
    const Casters set = settings_.lighting == Lighting::full ? Casters::compiled : Casters::solid;
    auto casters = [&] {
        if (hierarchy) {
            copyCasterSceneWithHierarchy(scene, casterScene, set);
        } else {
            casterScene = copyCasterScene(scene, set);
        }
        buildLightReach(casterScene.lights);
        if (settings_.lighting == Lighting::full)
            casterScene.fullLighting = prepareFullRender(scene, casterScene, FullLightRays{settings_.shadowRays, settings_.occlusionRays});
    };
    auto visible = [&] {
        visibleScene = cullScene(scene, camera);
        if (hierarchy) buildAccel(visibleScene);
        if (castsRays) drawTables();
    };
    // Baked and full: what the game shows of the textures, made from the
    // whole scene while it is culled.
    std::unique_ptr<const GameLook> look;
    auto visibleAndLook = [&] {
        if (settings_.lighting == Lighting::traced) return visible();
        sideBySide(visible, [&] { look.reset(new GameLook(settings_, scene)); });
    };
    if (castsRays) {
        sideBySide(casters, visibleAndLook);
    } else {
        visibleAndLook();
    }

    const Shader shader(settings_, visibleScene, casterScene, camera, look.get());
    const PixelContext context(image_, shader, settings_.detail);

    std::atomic<bool> outOfMemory{false};
    PixelRuns pixels{&context, PixelOrder(image_.width, image_.height, rowsFromTop_), &outOfMemory, 0, 1, {}};
    const size_t count = pixels.order.count();
    pixels.count = count;

    {
        Scheduler scheduler(settings_.threads);
        pixels.perTask = scheduler.taskSize(count);
        pixels.done = std::vector<std::atomic<uint8_t>>((count + pixels.perTask - 1) / pixels.perTask);
        FinishedRows finished(pixels);
        scheduler.addIndices(count, &pixels);
        const float total = static_cast<float>(count);
        // Blocks between readings; the end of the work ends the wait at once.
        bool done = false;
        while (!cancel_ && !outOfMemory && !(done = scheduler.waitUntilDone(kProgressInterval))) {
            progress_ = 1.0f - static_cast<float>(scheduler.remainingItems()) / total;
            finishedRows_.store(finished.rows(), std::memory_order_release);
        }
        if (!outOfMemory) progress_ = 1.0f;
        if (done && !outOfMemory) finishedRows_.store(finished.rows(), std::memory_order_release);
        // Every task has ended, so no worker sets outOfMemory any more.
        if (done && !outOfMemory) markImageReady();
        // The scheduler goes first: its workers still point into everything below.
    }
    if (outOfMemory) throw std::bad_alloc();
}

}  // namespace levelray
