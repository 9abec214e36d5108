#include "level/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "level/little_endian.h"
#include "level/palette.h"

namespace levelray {

namespace {

// Miptex head: name[16], width, height, mipOffsets[4].
constexpr size_t mipTexWidthOffset = 16;
constexpr size_t mipTexHeightOffset = 20;
constexpr size_t mipTexLevel0Offset = 24;

// Floor division by 16: an arithmetic shift right by 4 on any sign.
int64_t shiftRight4(int64_t value) { return value < 0 ? -((-value - 1) / 16) - 1 : value / 16; }

// True when the texture is at least minWidth wide and one texel high and every
// texel lies inside its byte buffer (and its fullbright list when asked), so
// sampling never divides by zero or reads out of bounds.
bool canSample(const Texture& texture, int32_t minWidth, bool needFullbright) {
    if (texture.width < minWidth || texture.width < 1 || texture.height < 1) return false;
    if (texture.bytesPerPixel < 3 || texture.rowStride < 0) return false;
    int64_t lastByte = int64_t(texture.height - 1) * texture.rowStride +
                       int64_t(texture.width - 1) * texture.bytesPerPixel + 2;
    if (lastByte >= int64_t(texture.pixels.size())) return false;
    if (needFullbright && int64_t(texture.width) * texture.height > int64_t(texture.fullbright.size())) return false;
    return true;
}

}  // namespace

Texture decodeMipTex(const uint8_t* record, const uint8_t* palette) {
    int32_t width = readInt32(record + mipTexWidthOffset);
    int32_t height = readInt32(record + mipTexHeightOffset);
    int32_t level0 = readInt32(record + mipTexLevel0Offset);

    Texture texture;
    // Two negative sizes would make a positive texel count; both must be positive.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4) return texture;

    size_t count = size_t(width) * size_t(height);
    texture.width = width;
    texture.height = height;
    texture.rowStride = width * 4;
    texture.bytesPerPixel = 4;
    texture.pixels.assign(count * 4, 0);
    texture.fullbright.assign(count, 0);

    const uint8_t* image = record + level0;
    uint8_t* out = texture.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        unsigned c = image[i];
        out[4 * i + 0] = palette[3 * c + 2];
        out[4 * i + 1] = palette[3 * c + 1];
        out[4 * i + 2] = palette[3 * c];
        out[4 * i + 3] = 255;
        texture.fullbright[i] = c >= unsigned(quakePaletteFullbrightStart) ? 1 : 0;
    }
    return texture;
}

std::shared_ptr<const SeeThroughMask> decodeSeeThrough(const uint8_t* record) {
    constexpr uint8_t seeThroughIndex = 255;
    const int32_t width = readInt32(record + mipTexWidthOffset);
    const int32_t height = readInt32(record + mipTexHeightOffset);
    const int32_t level0 = readInt32(record + mipTexLevel0Offset);
    if (width <= 0 || height <= 0) return nullptr;
    const size_t count = size_t(width) * size_t(height);
    const uint8_t* image = record + level0;
    if (std::find(image, image + count, seeThroughIndex) == image + count) return nullptr;

    auto mask = std::make_shared<SeeThroughMask>();
    mask->width = width;
    mask->height = height;
    mask->clear.resize(count);
    for (size_t i = 0; i < count; ++i) mask->clear[i] = image[i] == seeThroughIndex ? 1 : 0;
    return mask;
}

Texture makeCheckerTexture() {
    constexpr int size = 64;
    constexpr int square = 16;
    const Vec3 magenta(1.0f, 0.0f, 1.0f);
    const Vec3 blue(0.0f, 0.0f, 1.0f);

    Texture texture;
    texture.width = size;
    texture.height = size;
    texture.rowStride = size * 4;
    texture.bytesPerPixel = 4;
    texture.pixels.assign(size_t(size) * size * 4, 0);
    texture.fullbright.assign(size_t(size) * size, 1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec3& color = ((x / square + y / square) % 2 == 1) ? magenta : blue;
            uint8_t* texel = &texture.pixels[size_t(y) * texture.rowStride + size_t(x) * 4];
            texel[0] = static_cast<uint8_t>(color.z * 255.0f);
            texel[1] = static_cast<uint8_t>(color.y * 255.0f);
            texel[2] = static_cast<uint8_t>(color.x * 255.0f);
            texel[3] = 255;
        }
    }
    return texture;
}

Vec3 texelColor(const Texture& texture, int x, int y) {
    const uint8_t* texel =
        &texture.pixels[size_t(y) * size_t(texture.rowStride) + size_t(x) * size_t(texture.bytesPerPixel)];
    return Vec3(texel[2] / 255.0f, texel[1] / 255.0f, texel[0] / 255.0f);
}

Vec3 clampColor(const Vec3& color) {
    return Vec3(max(min(color.x, 1.0f), 0.0f), max(min(color.y, 1.0f), 0.0f), max(min(color.z, 1.0f), 0.0f));
}

SurfaceSample sampleSurface(const Scene& scene, const Material& material, const Vec3& point) {
    // An index outside the list or a texture without texels reads as untextured.
    if (material.textureIndex < 0 || size_t(material.textureIndex) >= scene.textures.size()) {
        return {material.tint, false};
    }
    const Texture& texture = scene.textures[size_t(material.textureIndex)];
    if (!canSample(texture, 1, true)) return {material.tint, false};

    std::pair<float, float> uv = material.textureCoordinates(point);
    int x = wrapTexel(uv.first, texture.width);
    int y = wrapTexel(uv.second, texture.height);
    SurfaceSample sample;
    sample.color = clampColor(texelColor(texture, x, y) + material.tint);
    sample.fullbright = texture.fullbright[size_t(x) + size_t(y) * size_t(texture.width)] != 0;
    return sample;
}

SurfaceSample sampleSky(const Scene& scene, const Material& material, const Ray& ray, const Camera& camera,
                        int imageWidth, int imageHeight) {
    // A sky needs two layers of at least one texel each; without them the
    // surface shows its flat tint, still unlit.
    if (material.textureIndex < 0 || size_t(material.textureIndex) >= scene.textures.size()) {
        return {clampColor(material.tint), true};
    }
    const Texture& texture = scene.textures[size_t(material.textureIndex)];
    if (!canSample(texture, 2, false)) return {clampColor(material.tint), true};

    const Vec3& d = ray.direction;
    const Vec3& f = camera.forward;
    Vec3 e(d.x + 4096.0f * f.x, d.y + 4096.0f * f.y, 3.0f * (4096.0f * f.z + d.z));
    float len = std::sqrt((e.y * e.y + e.x * e.x) + e.z * e.z);
    float m = static_cast<float>(imageWidth > imageHeight ? imageWidth : imageHeight);
    float su = (e.x / len) * 378.0f + m;
    float sv = (e.y / len) * 378.0f + m;

    // The fixed-point step works in 64 bits: for images up to about 32000
    // pixels it equals a 32-bit conversion, beyond that it no longer
    // overflows. Not-a-number coordinates read texel 0.
    int64_t s = shiftRight4(truncateToInt64(su * 65536.0f));
    int64_t t = shiftRight4(truncateToInt64(sv * 65536.0f));

    int half = texture.width / 2;
    int x = wrapTexel(static_cast<float>(s), half);
    int y = wrapTexel(static_cast<float>(t), texture.height);

    Vec3 color = texelColor(texture, x, y);
    if (color.x == 0.0f && color.y == 0.0f && color.z == 0.0f) color = texelColor(texture, x + half, y);
    return {clampColor(color), true};
}

}  // namespace levelray
