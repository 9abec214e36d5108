#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "geometry/bvh.h"
#include "image/image.h"
#include "render/pixel.h"
#include "render/tracer.h"

namespace levelray {

// The order of a render's pixels: row after row from the bottom of the
// image (or from the top), each from left to right. A run of pixels writes
// consecutive bytes, so two workers share a cache line of the image only
// where their runs meet, and rows are finished in the order a TGA file (or
// a PNG file) holds them. A pixel's rays depend on its position alone, so
// the order changes no picture. Tasks make the inputs of their own indices,
// so no list of the whole picture is ever built.
struct PixelOrder {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 4;
    bool fromTop = false;

    PixelOrder(int32_t width, int32_t height, int32_t format, bool fromTop = false);

    // Number of pixels; 0 when either size is not positive.
    size_t count() const;
    // The input of pixel `index`, 0 <= index < count().
    RayInput input(size_t index) const;
};

// Renders scene from camera into image on the calling thread and the
// scheduler's workers; returns when complete or cancelled (tracer.cancel).
// `prepareQueries` readies each derived scene's ray queries before the
// workers start: the hierarchy, or (for benchmarks of the linear routines)
// nothing. `imageDone`, when given, is called once every pixel is written,
// before the workers are joined and the derived scenes freed, so that the
// caller may write the picture meanwhile; never on a cancel or a failure.
void render(Tracer& tracer, const Scene& scene, const Camera& camera, Image& image,
            void (*prepareQueries)(Scene&) = buildAccel, const std::function<void()>& imageDone = {});

}  // namespace levelray
