#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "render/pixel.h"
#include "render/samplers.h"
#include "render/tracer.h"
#include "sched/render_job.h"
#include "sched/scheduler.h"
#include "geometry/pieces.h"

namespace levelray {

namespace {

// How often the progress is published while the workers run.
constexpr std::chrono::milliseconds kProgressInterval(5);

}  // namespace

PixelOrder::PixelOrder(int32_t width_, int32_t height_, int32_t /* format: there is one */, bool fromTop_)
    : width(width_), height(height_), bytesPerPixel(kPixelFormat.bytesPerPixel), fromTop(fromTop_) {}

size_t PixelOrder::count() const {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

RayInput PixelOrder::input(size_t index) const {
    RayInput input;
    input.x = static_cast<int32_t>(index % static_cast<size_t>(width));
    const int32_t row = static_cast<int32_t>(index / static_cast<size_t>(width));
    input.y = fromTop ? row : height - 1 - row;
    input.pixelOffset =
        static_cast<int32_t>((input.x + static_cast<int64_t>(input.y) * width) * static_cast<int64_t>(bytesPerPixel));
    return input;
}

namespace {

// The scheduler's view of the pixels: index i is the i-th pixel of the order.
// A failed allocation on a worker is noted for the render to report, since
// it cannot leave the worker's thread. Each task is marked done after its
// last pixel, so that the render can tell which leading rows are final.
struct PixelRuns {
    const RayContext* context;
    PixelOrder order;
    std::atomic<bool>* outOfMemory;
    size_t count = 0;    // pixels
    size_t perTask = 1;  // the scheduler's task size: task k starts at pixel k * perTask
    std::vector<std::atomic<uint8_t>> done;

    void process(size_t index) const {
        try {
            context->process(order.input(index));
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

void render(Tracer& tracer, const Scene& scene, const Camera& camera, Image& image,
            void (*prepareQueries)(Scene&), const std::function<void()>& imageDone) {
    tracer.progress = 0.0f;

    const std::vector<SampleOffset> sampleOffsets = makeSampleOffsets(tracer.settings.detail);

    // The two scenes and their hierarchies are built side by side, the
    // samplers' tables with them, all before any worker starts; the workers
    // only read them. Baked light casts no shadow or occlusion ray: it needs
    // no caster scene.
    const bool traced = tracer.settings.lighting == Lighting::traced;
    Scene casterScene;
    std::exception_ptr casterFailure;  // an allocation failure, passed on to the caller
    std::thread casters;
    if (traced) {
        casters = std::thread([&] {
            try {
                if (prepareQueries == buildAccel) {
                    copyCasterSceneWithHierarchy(scene, casterScene);
                } else {
                    casterScene = copyCasterScene(scene);
                    prepareQueries(casterScene);
                }
                buildLightReach(casterScene.lights);
            } catch (...) {
                casterFailure = std::current_exception();
            }
        });
    }
    Scene visibleScene;
    {
        JoinAtExit join{casters};
        visibleScene = cullScene(scene, camera);
        prepareQueries(visibleScene);
        if (traced) drawTables();
    }
    if (casterFailure) std::rethrow_exception(casterFailure);

    RayContext context;
    context.image = &image;
    context.tracer = &tracer;
    context.visibleScene = &visibleScene;
    context.casterScene = &casterScene;
    context.camera = &camera;
    context.sampleOffsets = &sampleOffsets;

    std::atomic<bool> outOfMemory{false};
    PixelRuns pixels{&context, PixelOrder(image.width, image.height, image.format, tracer.rowsFromTop), &outOfMemory,
                     0, 1, {}};
    const size_t count = pixels.order.count();
    pixels.count = count;
    tracer.finishedRows = 0;

    {
        Scheduler scheduler(tracer.settings.threads);
        pixels.perTask = scheduler.taskSize(count);
        pixels.done = std::vector<std::atomic<uint8_t>>((count + pixels.perTask - 1) / pixels.perTask);
        FinishedRows finished(pixels);
        scheduler.addIndices(count, &pixels);
        tracer.cancel = false;
        const float total = static_cast<float>(count);
        // Blocks between readings; the end of the work ends the wait at once.
        bool done = false;
        while (!tracer.cancel && !outOfMemory && !(done = scheduler.waitUntilDone(kProgressInterval))) {
            tracer.progress = 1.0f - static_cast<float>(scheduler.remainingItems()) / total;
            tracer.finishedRows.store(finished.rows(), std::memory_order_release);
        }
        if (!outOfMemory) tracer.progress = 1.0f;
        if (done && !outOfMemory) tracer.finishedRows.store(finished.rows(), std::memory_order_release);
        // Every task has ended, so no worker sets outOfMemory any more.
        if (done && !outOfMemory && imageDone) imageDone();
        // The scheduler goes first: its workers still point into everything below.
    }
    if (outOfMemory) throw std::bad_alloc();
}

}  // namespace levelray
