#pragma once

#include <atomic>
#include <cstddef>

#include "geometry/scene.h"
#include "image/image.h"
#include "render/settings.h"

namespace levelray {

// The renderer's settings and shading of single rays (render/shading.cpp); the
// whole parallel render is render() in sched/render_job.h, which drives the
// scheduler and publishes progress here.
class Tracer {
public:
    RenderSettings settings;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> cancel{false};
    // The rows are traced from the top of the image when set, else from the
    // bottom: the order of the file a writer makes of them meanwhile.
    bool rowsFromTop = false;
    // Rows of the image, counted in that order, whose every pixel is final,
    // so that a writer may take them while the rest is traced.
    std::atomic<size_t> finishedRows{0};

    Tracer() = default;
    explicit Tracer(const RenderSettings& s) : settings(s) {}

    // Colour seen by the primary ray through (ndcX, ndcY); not clamped.
    Vec3 traceRay(const Scene& visibleScene, const Scene& casterScene, const Camera& camera, float ndcX,
                  float ndcY) const;
};

}  // namespace levelray
