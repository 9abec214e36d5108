#include "app/render_run.h"

#include <cstdio>

#include "app/progress_display.h"
#include "image/image.h"
#include "sched/background.h"

int runRender(const Scene& scene, const Options& options) {
    BackgroundTracer job(toRenderSettings(options));

    // The loader always supplies a camera; an empty list still renders from a
    // default view rather than indexing past the end.
    const Camera fallback = Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
    const Camera& camera =
        scene.cameras.empty() ? fallback : scene.cameras[chooseCamera(options.camera, scene.cameras.size())];

    job.start(scene, camera);
    std::printf("Starting tracing scene\n");

    ProgressDisplay display(stdout);
    followProgress(
        display, [&job] { return job.tracer.progress.load(); },
        [&job] { return job.running.load(std::memory_order_acquire); });

    std::printf("Trace complete\n");
    if (!writeTga(job.image, options.output)) {
        std::printf("Could not write to file: %s\n", options.output.c_str());
        return 1;
    }
    return 0;
}
