#pragma once

#include <cstdint>
#include <vector>

#include "geometry/scene.h"
#include "image/image.h"

namespace levelray {

class Tracer;

struct RayInput {
    int32_t x = 0;
    int32_t y = 0;
    int32_t pixelOffset = 0;  // byte offset of the pixel in image->pixels
};

struct SampleOffset {
    float x = 0.0f;
    float y = 0.0f;
};

// Shared, read-only context of all pixel tasks of one render; owns nothing.
struct RayContext {
    Image* image = nullptr;
    const Tracer* tracer = nullptr;
    const Scene* visibleScene = nullptr;
    const Scene* casterScene = nullptr;
    const Camera* camera = nullptr;
    const std::vector<SampleOffset>* sampleOffsets = nullptr;

    // Traces every supersample of one pixel and stores the averaged colour.
    void process(RayInput input) const;
};

// Normalised device coordinates of a point of pixel column x / row y at
// offset o inside the pixel, for an image of width w / height h pixels.
float pixelNdcX(int32_t x, float o, float w);
float pixelNdcY(int32_t y, float o, float h);

// The averaged colour as the 32-bit value 0xFF000000 | R << 16 | G << 8 | B;
// each channel clamped to [0, 1] (not-a-number counts as 1) and truncated.
uint32_t packPixel(float r, float g, float b);

// The detail x detail cell centres of a pixel, in render order.
std::vector<SampleOffset> makeSampleOffsets(int32_t detail);

}  // namespace levelray
