#include <cstdint>
#include <thread>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/cull.h"
#include "render/pixel.h"
#include "render/tracer.h"
#include "sched/render_job.h"
#include "sched/scheduler.h"

std::vector<RayInput> makePixelInputs(int32_t width, int32_t height, int32_t format) {
    std::vector<RayInput> inputs;
    if (width <= 0 || height <= 0) return inputs;
    const int64_t bytesPerPixel = pixelFormat(format).bytesPerPixel;
    inputs.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t x = width - 1; x >= 0; --x) {
        for (int32_t y = height - 1; y >= 0; --y) {
            RayInput input;
            input.x = x;
            input.y = y;
            input.pixelOffset = static_cast<int32_t>((x + static_cast<int64_t>(y) * width) * bytesPerPixel);
            inputs.push_back(input);
        }
    }
    return inputs;
}

void Tracer::render(const Scene& scene, const Camera& camera, Image& image) {
    progress = 0.0f;

    const std::vector<SampleOffset> sampleOffsets = makeSampleOffsets(settings.detail);

    Scene casterScene = copyCasterScene(scene);
    Scene visibleScene = cullScene(scene, camera);
    // Built before any worker starts; the workers only read them.
    buildAccel(visibleScene);
    buildAccel(casterScene);

    RayContext context;
    context.image = &image;
    context.tracer = this;
    context.visibleScene = &visibleScene;
    context.casterScene = &casterScene;
    context.camera = &camera;
    context.sampleOffsets = &sampleOffsets;

    const std::vector<RayInput> inputs = makePixelInputs(image.width, image.height, image.format);

    {
        Scheduler scheduler(settings.threads);
        scheduler.add(inputs, &context);
        cancel = false;
        const float total = static_cast<float>(inputs.size());
        while ((scheduler.hasPendingTasks() || scheduler.hasBusyWorkers()) && !cancel) {
            progress = 1.0f - static_cast<float>(scheduler.remainingItems()) / total;
            std::this_thread::yield();
        }
        progress = 1.0f;
        // The scheduler goes first: its workers still point into everything below.
    }
}
