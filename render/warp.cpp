/*
 * Draws the liquid textures through a moving sine warp into square images and reduces these to mip
 * chains. LiquidWarps picks the texture indices out of the scene's polygons, has makeWarpImages
 * draw them together, and files the results by texture index for find to look up. The time enters
 * only as a phase from 0 to 255, turned into one table of offsets that rows and columns share.
 * Rows are independent within a level, so they can be split among threads, but a level must be
 * complete before the next one is averaged from it.
 */
#include "render/warp.h"

#include <algorithm>
#include <cmath>

#include "geometry/texel.h"
#include "util/threads.h"

namespace levelray {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float canvas = 128.0f;  // world texel units the image shows
constexpr float grid = 16.0f;     // 128 / r_waterquality 8

// The source read bilinearly at texel coordinates (x, y), texel centres at
// half-integers, wrapping; 0-255 a channel.
Vec3 bilinearSource(const Texture& t, float x, float y) {
    return bilinearWrapped(t.width, t.height, x, y, [&](int32_t i, int32_t j) {
        // The source holds blue first, so the bytes are taken in reverse to give red, green, blue.
        const uint8_t* p = &t.pixels[size_t(j) * size_t(t.rowStride) + size_t(i) * size_t(t.bytesPerPixel)];
        return Vec3(p[2], p[1], p[0]);
    });
}

// Clamping comes before the rounding: 255 + 0.5 still truncates to 255, where a larger value would
// not fit the byte.
uint8_t toByte(float v) { return uint8_t(std::min(std::max(v, 0.0f), 255.0f) + 0.5f); }

}  // namespace

int32_t warpImageSide(int32_t width, int32_t height) {
    // Halving from 512 keeps the side a power of two, so the mip levels halve evenly down to 1. A
    // zero or negative picture size ends at 1.
    int32_t side = 512;
    while (side > 1 && side > width) side /= 2;
    while (side > 1 && side > height) side /= 2;
    return side;
}

int32_t warpPhase(double time) {
    const double steps = std::floor(std::max(time, 0.0) * (128.0 / pi));
    // The cap keeps the step count within the whole numbers a double holds exactly, and finite for
    // an infinite time.
    return int32_t(std::fmod(std::min(steps, 4.0e15), 256.0));
}

float warpOffset(float coordinate, int32_t phase) {
    const float cell = std::floor(coordinate / grid);
    const float along = coordinate / grid - cell;
    auto onLine = [&](int64_t k) {
        // Neighbouring grid lines lie 32 table steps apart, so the offsets repeat after 8 lines,
        // the whole canvas. The mask also wraps negative lines: k = -1 at phase 0 gives 224.
        const int64_t index = (32 * k + phase) & 255;
        return 8.0f * float(std::sin(2.0 * pi * double(index) / 256.0));
    };
    const int64_t k = truncateToInt64(cell);
    return onLine(k) * (1.0f - along) + onLine(k + 1) * along;
}

std::vector<WarpImage> makeWarpImages(const std::vector<const Texture*>& sources, int32_t side, double time,
                                      unsigned threads) {
    std::vector<WarpImage> images(sources.size());
    if (side < 1) return images;
    const int32_t phase = warpPhase(time);
    const float step = canvas / float(side);
    // w(x) of each column and w(y) of each row, on the canvas.
    std::vector<float> offsets(static_cast<size_t>(side));
    for (int32_t i = 0; i < side; ++i) offsets[size_t(i)] = warpOffset((float(i) + 0.5f) * step, phase);
    std::vector<size_t> drawn;  // the images with a source to draw
    for (size_t k = 0; k < sources.size(); ++k) {
        // A skipped source keeps its slot with no levels, so results still match the sources by
        // position.
        if (!sources[k] || !texelsInside(*sources[k])) continue;
        WarpImage::Level level;
        level.width = level.height = side;
        level.rgb.resize(size_t(side) * size_t(side) * 3);
        images[k].levels.push_back(std::move(level));
        drawn.push_back(k);
    }
    const unsigned most = std::max(1u, threads);
    // The rows of every image side by side: each texel depends on its source alone.
    inPieces(drawn.size() * size_t(side), 32, most, [&](size_t first, size_t end) {
        for (size_t r = first; r < end; ++r) {
            // With side 256, r = 600 is row 88 of the third drawn image.
            const Texture& source = *sources[drawn[r / size_t(side)]];
            WarpImage::Level& level = images[drawn[r / size_t(side)]].levels[0];
            const int32_t j = int32_t(r % size_t(side));
            // 64 canvas units span the texture once, so the image shows it twice each way.
            const float sw = float(source.width) / 64.0f, sh = float(source.height) / 64.0f;
            const float y = (float(j) + 0.5f) * step;
            for (int32_t i = 0; i < side; ++i) {
                const float x = (float(i) + 0.5f) * step;
                const Vec3 c = bilinearSource(source, (x + offsets[size_t(j)]) * sw, (y + offsets[size_t(i)]) * sh);
                uint8_t* out = &level.rgb[(size_t(j) * size_t(side) + size_t(i)) * 3];
                out[0] = toByte(c.x);
                out[1] = toByte(c.y);
                out[2] = toByte(c.z);
            }
        }
    });
    // Box-filtered levels down to 1 x 1, each texel the rounded mean of the
    // four above it; the rows of the large levels side by side.
    for (int32_t half = side / 2; half >= 1; half /= 2) {
        // The levels are appended before the rows are shared out, because growing the vector may
        // move the levels the workers refer to.
        for (size_t k : drawn) {
            WarpImage::Level next;
            next.width = next.height = half;
            next.rgb.resize(size_t(half) * size_t(half) * 3);
            images[k].levels.push_back(std::move(next));
        }
        // Small levels are done in one piece.
        const unsigned pieces = half >= 64 ? most : 1u;
        inPieces(drawn.size() * size_t(half), 16, pieces, [&](size_t first, size_t end) {
            for (size_t r = first; r < end; ++r) {
                std::vector<WarpImage::Level>& levels = images[drawn[r / size_t(half)]].levels;
                const WarpImage::Level& above = levels[levels.size() - 2];
                WarpImage::Level& next = levels.back();
                const size_t j = r % size_t(half);
                const size_t row = size_t(above.width) * 3;
                const uint8_t* a = &above.rgb[2 * j * row];
                const uint8_t* b = a + row;
                uint8_t* out = &next.rgb[j * size_t(half) * 3];
                for (size_t i = 0; i < size_t(half) * 3; i += 3)
                    for (size_t c = 0; c < 3; ++c) {
                        // i steps over bytes, three a texel: i = 3 reads texels 2 and 3 of both
                        // rows above.
                        const size_t x = 2 * i + c;
                        // Adding 2 before the shift rounds to nearest: 1, 1, 2, 2 gives 2.
                        out[i + c] = uint8_t((unsigned(a[x]) + a[x + 3] + b[x] + b[x + 3] + 2) >> 2);
                    }
            }
        });
    }
    return images;
}

WarpImage makeWarpImage(const Texture& source, int32_t side, double time) {
    return std::move(makeWarpImages({&source}, side, time, 1)[0]);
}

Vec3 sampleWarpImage(const WarpImage& image, float u, float v, float lambda) {
    return sampleTrilinear(image, u, v, lambda);
}

LiquidWarps::LiquidWarps(const Scene& scene, double time, int32_t width, int32_t height, unsigned threads)
    : side_(warpImageSide(width, height)), images_(scene.textures.size()) {
    std::vector<char> tried(images_.size(), 0);
    std::vector<int32_t> indices;
    std::vector<const Texture*> sources;
    for (const Polygon& polygon : scene.polygons) {
        const int32_t index = polygon.material.textureIndex;
        // The index is checked against the range before it reads tried, which lets a texture
        // shared by many faces be drawn once.
        if (polygon.solid || polygon.material.sky || index < 0 || size_t(index) >= images_.size() ||
            tried[size_t(index)])
            continue;
        tried[size_t(index)] = 1;
        indices.push_back(index);
        sources.push_back(&scene.textures[size_t(index)]);
    }
    std::vector<WarpImage> made = makeWarpImages(sources, side_, time, threads);
    // Textures without an image keep a null pointer, which find passes on.
    for (size_t k = 0; k < made.size(); ++k)
        if (!made[k].levels.empty()) images_[size_t(indices[k])] = std::make_shared<WarpImage>(std::move(made[k]));
}

const WarpImage* LiquidWarps::find(int32_t index) const {
    if (index < 0 || size_t(index) >= images_.size()) return nullptr;
    return images_[size_t(index)].get();
}

}  // namespace levelray
