#include "render/surface.h"

#include <cmath>
#include <cstdint>

#include "geometry/texel.h"

namespace levelray {

namespace {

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

bool showsMissingTexture(const Scene& scene, const Material& material) {
    for (int32_t index : scene.missingTextures)
        if (index == material.textureIndex) return true;
    return false;
}

SurfaceSample sampleMissingTexture(const Material& material, bool lit, const Vec3& point) {
    const float u = dot(point, material.sAxis) + (lit ? material.sOffset : 0.0f);
    const float v = dot(point, material.tAxis) + (lit ? material.tOffset : 0.0f);
    const int64_t square = truncateToInt64(std::floor(u / 16.0f)) + truncateToInt64(std::floor(v / 16.0f));
    if (square % 2 != 0) return {Vec3(0.0f, 0.0f, 0.0f), true};
    return {Vec3(159.0f / 255.0f, 91.0f / 255.0f, 83.0f / 255.0f), true};
}

SurfaceSample sampleSky(const Scene& scene, const Material& material, const Ray& ray, const Vec3& viewDirection,
                        int32_t largerSide) {
    // A sky needs two layers of at least one texel each; without them the
    // surface shows its flat tint, still unlit.
    if (material.textureIndex < 0 || size_t(material.textureIndex) >= scene.textures.size()) {
        return {clampColor(material.tint), true};
    }
    const Texture& texture = scene.textures[size_t(material.textureIndex)];
    if (!canSample(texture, 2, false)) return {clampColor(material.tint), true};

    const Vec3& d = ray.direction;
    const Vec3& f = viewDirection;
    Vec3 e(d.x + 4096.0f * f.x, d.y + 4096.0f * f.y, 3.0f * (4096.0f * f.z + d.z));
    float len = std::sqrt((e.y * e.y + e.x * e.x) + e.z * e.z);
    float m = static_cast<float>(largerSide);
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
