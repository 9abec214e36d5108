/*
 * Turns one pixel at a time into four bytes of the image: the pixel's sample points become device
 * coordinates, the shader returns a colour for each, and the average is packed and stored. The
 * sample offsets are made once and only read afterwards; a task writes nothing in the image but
 * its own pixel's bytes.
 */
#include "render/pixel.h"

#include "geometry/samplers.h"

namespace levelray {

namespace {

uint32_t toByte(float sum) {
    float v = sum < 1.0f ? sum : 1.0f;  // a not-a-number sum becomes 1
    v = v > 0.0f ? v : 0.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu;
}

}  // namespace

float pixelNdcX(int32_t x, float o, float w) {
    float ndc = (static_cast<float>(x) + o) / w - 0.5f;
    return ndc + ndc;
}

// Row 0 is the top of the picture, hence the negative factor: with h = 240 and o = 0.5, row 0
// gives about 0.996 and row 239 about -0.996.
float pixelNdcY(int32_t y, float o, float h) { return ((static_cast<float>(y) + o) / h - 0.5f) * -2.0f; }

uint32_t packPixel(float r, float g, float b) {
    return 0xFF000000u | (toByte(r) << 16) | (toByte(g) << 8) | toByte(b);
}

PixelContext::PixelContext(Image& image, const Shader& shader, int32_t detail)
    : image_(image), shader_(shader), sampleOffsets_(makeSampleOffsets(detail)) {}

// The size test needs the test for negatives beside it: -4 cast to size_t plus 4 wraps to 0 and
// would pass.
void PixelContext::process(Pixel pixel) const {
    // A pixel outside the image would write foreign memory: drop it.
    if (pixel.byteOffset < 0 || static_cast<size_t>(pixel.byteOffset) + 4 > image_.pixels.size()) return;
    const std::vector<SampleOffset>& offsets = sampleOffsets_;
    const float k = static_cast<float>(offsets.size());
    const float w = static_cast<float>(image_.width);
    const float h = static_cast<float>(image_.height);
    seedRandomForPixel(static_cast<uint64_t>(pixel.x) +
                       static_cast<uint64_t>(pixel.y) * static_cast<uint64_t>(image_.width));
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (size_t i = offsets.size(); i-- > 0;) {
        const SampleOffset& o = offsets[i];
        const float ndcX = pixelNdcX(pixel.x, o.x, w);
        const float ndcY = pixelNdcY(pixel.y, o.y, h);
        const Vec3 c = shader_.traceRay(ndcX, ndcY);
        r += c.x / k;
        g += c.y / k;
        b += c.z / k;
    }
    const uint32_t packed = packPixel(r, g, b);
    uint8_t* out = &image_.pixels[static_cast<size_t>(pixel.byteOffset)];
    // Stored as blue, green, red, alpha by shifts, so the layout does not depend on the machine's
    // byte order.
    out[0] = static_cast<uint8_t>(packed & 0xFFu);
    out[1] = static_cast<uint8_t>((packed >> 8) & 0xFFu);
    out[2] = static_cast<uint8_t>((packed >> 16) & 0xFFu);
    out[3] = static_cast<uint8_t>(packed >> 24);
}

std::vector<SampleOffset> makeSampleOffsets(int32_t detail) {
    std::vector<SampleOffset> offsets;
    if (detail <= 0) return offsets;
    offsets.reserve(static_cast<size_t>(detail) * static_cast<size_t>(detail));
    const float d = 1.0f / static_cast<float>(detail);
    // Cells are listed from the last to the first and process walks the list backwards, so with
    // detail 2 the cell centred at (0.25, 0.25) is traced first.
    for (int32_t i = detail - 1; i >= 0; --i) {
        for (int32_t j = detail - 1; j >= 0; --j) {
            SampleOffset o;
            o.x = static_cast<float>(i) * d + d * 0.5f;
            o.y = static_cast<float>(j) * d + d * 0.5f;
            offsets.push_back(o);
        }
    }
    return offsets;
}

}  // namespace levelray
