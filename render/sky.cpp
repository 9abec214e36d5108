/*
 * Turns a sky texture into two scrolling layers and blends them for a view direction. The work has
 * two stages. GameSkies runs makeSkyLayers() on the textures of the sky polygons, which splits the
 * image, records the front layer's opacity and recolours its holes. sampleSkyLayers() then only
 * reads those results, so it can be called for different directions and times without changing
 * them.
 */
#include "render/sky.h"

#include <cmath>

#include "geometry/texel.h"

namespace levelray {

namespace {

float lerpf(float a, float b, float f) { return a + (b - a) * f; }

// Bilinear weights and wrapped texel indices of coordinate `c` (texel
// centres at half-integers) along an axis of `size` texels.
struct Taps {
    int32_t i0, i1;
    float f;
};
Taps taps(double c, int32_t size) {
    const double x = c - 0.5;
    const double x0 = std::floor(x);
    // fmod brings a huge coordinate below `size` in magnitude before the cast to an integer. It
    // keeps the sign, so k may be negative: c = 0.25 gives x = -0.25, x0 = -1 and a weight of
    // 0.75, blending the last texel of the axis with texel 0.
    const int64_t k = std::isfinite(x0) ? int64_t(std::fmod(x0, double(size))) : 0;
    return {wrapIndex(k, size), wrapIndex(k + 1, size), float(x - x0)};
}

}  // namespace

SkyLayers makeSkyLayers(const Texture& texture) {
    SkyLayers layers;
    const Texture& t = texture;
    if (t.width < 2 || t.height < 1 || t.bytesPerPixel < 3 || t.rowStride < 0) return layers;
    // Offset of the last byte read: the third byte of the bottom right texel. For 256 x 128 texels
    // of 4 bytes with a stride of 1024 it is 127 * 1024 + 255 * 4 + 2 = 131070.
    const int64_t last = int64_t(t.height - 1) * t.rowStride + int64_t(t.width - 1) * t.bytesPerPixel + 2;
    if (last >= int64_t(t.pixels.size())) return layers;
    // An odd width loses its last column: 5 texels give two layers of 2, from columns 0-1 and 2-3.
    const int32_t half = t.width / 2;
    for (MipChain::Level* level : {&layers.front, &layers.back}) {
        level->width = half;
        level->height = t.height;
        level->rgb.resize(size_t(half) * size_t(t.height) * 3);
    }
    layers.opacity.resize(size_t(half) * size_t(t.height));
    std::vector<uint8_t> clear(layers.opacity.size());
    for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < half; ++x) {
            const size_t k = size_t(y) * size_t(half) + size_t(x);
            const uint8_t* f = &t.pixels[size_t(y) * size_t(t.rowStride) + size_t(x) * size_t(t.bytesPerPixel)];
            const uint8_t* b =
                &t.pixels[size_t(y) * size_t(t.rowStride) + size_t(x + half) * size_t(t.bytesPerPixel)];
            for (int c = 0; c < 3; ++c) {
                layers.front.rgb[k * 3 + size_t(c)] = f[2 - c];
                layers.back.rgb[k * 3 + size_t(c)] = b[2 - c];
            }
            // Palette index 0, the only black, is the front layer's hole.
            clear[k] = f[0] == 0 && f[1] == 0 && f[2] == 0 ? 1 : 0;
            layers.opacity[k] = clear[k] ? 0 : 255;
        }
    // Must follow the loop, which fills `clear`. Only colours change here; the opacity stays 0 in
    // the holes.
    fixSeeThroughEdges(layers.front, clear);
    return layers;
}

double skyScroll(double speed, double time) {
    const double s = speed * time;
    if (!std::isfinite(s)) return 0.0;
    // floor also wraps negative products into the range: 160 becomes 32 and -8 becomes 120. Since
    // 128 units span a whole layer, the wrap causes no visible jump.
    return s - 128.0 * std::floor(s / 128.0);
}

Vec3 sampleSkyLayers(const SkyLayers& layers, const Vec3& direction, double time) {
    const MipChain::Level& back = layers.back;
    const MipChain::Level& front = layers.front;
    if (back.width < 1 || back.height < 1) return Vec3(0, 0, 0);
    // Dividing by the length makes the result independent of the direction's scale. Straight up
    // gives an offset of (0, 0), and (1, 0, 1) gives 378 / sqrt(10), about 119.5, along x.
    const double dx = direction.x, dy = direction.y, dz = 3.0 * double(direction.z);
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double k = len > 0.0 ? 378.0 / len : 0.0;
    const double nx = dx * k, ny = dy * k;
    // Layer texels per unit of the game's 128-texel layer.
    const double sx = double(back.width) / 128.0, sy = double(back.height) / 128.0;

    auto read = [&](const MipChain::Level& level, double scroll, float* alpha) {
        const Taps u = taps((scroll + nx) * sx, level.width), v = taps((scroll + ny) * sy, level.height);
        auto at = [&](int32_t i, int32_t j, int c) {
            return float(level.rgb[(size_t(j) * size_t(level.width) + size_t(i)) * 3 + size_t(c)]);
        };
        Vec3 out;
        float* channel[3] = {&out.x, &out.y, &out.z};
        for (int c = 0; c < 3; ++c)
            *channel[c] = lerpf(lerpf(at(u.i0, v.i0, c), at(u.i1, v.i0, c), u.f),
                                lerpf(at(u.i0, v.i1, c), at(u.i1, v.i1, c), u.f), v.f);
        if (alpha) {
            auto a = [&](int32_t i, int32_t j) {
                return float(layers.opacity[size_t(j) * size_t(level.width) + size_t(i)]);
            };
            *alpha = lerpf(lerpf(a(u.i0, v.i0), a(u.i1, v.i0), u.f), lerpf(a(u.i0, v.i1), a(u.i1, v.i1), u.f), v.f) /
                     255.0f;
        }
        return out;
    };
    const Vec3 b = read(back, skyScroll(8.0, time), nullptr);
    float a = 0.0f;
    const Vec3 f = read(front, skyScroll(16.0, time), &a);
    // The opacity is filtered like the colours, so a hole's edge fades: a = 0.25 shows a quarter
    // of the front layer.
    const Vec3 c = b + (f - b) * a;
    return Vec3(c.x / 255.0f, c.y / 255.0f, c.z / 255.0f);
}

GameSkies::GameSkies(const Scene& scene) : layers_(scene.textures.size()) {
    std::vector<char> tried(layers_.size(), 0);
    for (const Polygon& polygon : scene.polygons) {
        const int32_t index = polygon.material.textureIndex;
        if (!polygon.material.sky || index < 0 || size_t(index) >= tried.size() || tried[size_t(index)]) continue;
        tried[size_t(index)] = 1;
        // An unusable texture still gets an entry, with empty layers, so find() returns non-null
        // for it and sampleSkyLayers() gives black.
        layers_[size_t(index)] = std::make_shared<SkyLayers>(makeSkyLayers(scene.textures[size_t(index)]));
    }
}

const SkyLayers* GameSkies::find(int32_t index) const {
    if (index < 0 || size_t(index) >= layers_.size()) return nullptr;
    return layers_[size_t(index)].get();
}

}  // namespace levelray
