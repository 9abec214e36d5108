#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "render/shader.h"

namespace levelray {

// One pixel of the picture and where its four bytes lie.
struct Pixel {
    int32_t x = 0;
    int32_t y = 0;
    int32_t byteOffset = 0;  // of the pixel in image.pixels
};

struct SampleOffset {
    float x = 0.0f;
    float y = 0.0f;
};

// The context shared by all pixel tasks of one render: the picture they
// write, the shading and the supersample offsets of every pixel. The image
// and the shader are not owned.
class PixelContext {
public:
    PixelContext(Image& image, const Shader& shader, int32_t detail);

    // Traces every supersample of one pixel and stores the averaged colour.
    void process(Pixel pixel) const;

private:
    Image& image_;
    const Shader& shader_;
    std::vector<SampleOffset> sampleOffsets_;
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
