#include "geometry/texel.h"

#include <cmath>

#include "geometry/scene.h"

namespace levelray {

namespace {

// Limit for float-to-integer conversions: well inside int64, and every float
// at or beyond it is an integer already.
constexpr float conversionLimit = 4611686018427387904.0f;  // 2^62

}  // namespace

int32_t wrapIndex(int64_t index, int32_t size) {
    if (index >= 0 && index < size) return int32_t(index);
    const int64_t r = index % size;
    return int32_t(r < 0 ? r + size : r);
}

bool texelsInside(const Texture& t) {
    if (t.width < 1 || t.height < 1 || t.bytesPerPixel < 3 || t.rowStride < 0) return false;
    const int64_t last = int64_t(t.height - 1) * t.rowStride + int64_t(t.width - 1) * t.bytesPerPixel + 2;
    return last < int64_t(t.pixels.size());
}

int64_t truncateToInt64(float value) {
    if (std::isnan(value)) return 0;
    if (value >= conversionLimit) value = conversionLimit;
    if (value <= -conversionLimit) value = -conversionLimit;
    return static_cast<int64_t>(value);
}

// Wraps in 64 bits, so coordinates beyond the int range still wrap as integers
// instead of overflowing the conversion.
int wrapTexel(float coordinate, int size) {
    if (size < 1) return 0;
    int64_t k = truncateToInt64(std::roundf(coordinate));
    int64_t r = k % size;
    if (r < 0) r += size;
    return static_cast<int>(r);
}

Vec3 texelColor(const Texture& texture, int x, int y) {
    const uint8_t* texel =
        &texture.pixels[size_t(y) * size_t(texture.rowStride) + size_t(x) * size_t(texture.bytesPerPixel)];
    return Vec3(texel[2] / 255.0f, texel[1] / 255.0f, texel[0] / 255.0f);
}

}  // namespace levelray
