#pragma once

#include <atomic>

#include "geometry/scene.h"
#include "image/image.h"
#include "render/settings.h"

// The renderer: shading of single rays here (render/shading.cpp), the whole
// parallel render in sched/ (it drives the scheduler).
class Tracer {
public:
    RenderSettings settings;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> cancel{false};

    Tracer() = default;
    explicit Tracer(const RenderSettings& s) : settings(s) {}

    // Colour seen by the primary ray through (ndcX, ndcY); not clamped.
    Vec3 traceRay(const Scene& visibleScene, const Scene& casterScene, const Camera& camera, float ndcX,
                  float ndcY) const;

    // Renders scene from camera into image on the calling thread and the
    // scheduler's workers; returns when complete or cancelled.
    void render(const Scene& scene, const Camera& camera, Image& image);
};
