/*
 * Prepares textures for filtered reading and reads them at a level of detail. FilteredTextures
 * picks the textures that the scene's solid faces and sprites use and has makeFilteredTexture()
 * build each one on worker threads. That function separates lit from self-lit texels, repairs the
 * colours of see-through ones and, if asked, adds mip levels with halvedLevel(). sampleTrilinear()
 * reads one finished chain, so the lit and self-lit parts take a call each.
 */
#include "render/texture_filter.h"

#include <cmath>

#include "geometry/texel.h"
#include "util/threads.h"

namespace levelray {

namespace {

// True when every texel lies inside the texture's buffers.
bool sampleable(const Texture& t) {
    // makeFilteredTexture() reads one fullbright entry per texel, so a shorter list rules the
    // texture out. The product is taken in 64 bits so that large dimensions cannot overflow it.
    return texelsInside(t) && int64_t(t.width) * t.height <= int64_t(t.fullbright.size());
}

// A level read bilinearly at normalised coordinates (s, t), wrapping; 0-255.
Vec3 bilinearLevel(const MipChain::Level& level, float s, float t) {
    // Normalised coordinates address the same spot on any level: s = 0.5 is position 32 on a level
    // 64 texels wide and 16 on the next.
    return bilinearWrapped(level.width, level.height, s * float(level.width), t * float(level.height),
                           [&](int32_t i, int32_t j) {
                               const uint8_t* p = &level.rgb[(size_t(j) * size_t(level.width) + size_t(i)) * 3];
                               return Vec3(p[0], p[1], p[2]);
                           });
}

}  // namespace

// Each pass rounds down on its own, so merging them into one average of four would change the
// result: rows (0, 1) and (1, 2) give 0 and 1, then 0, whereas their joint mean is 1.
MipChain::Level halvedLevel(const MipChain::Level& above) {
    // The width first, then the height, as the engine halves them.
    MipChain::Level wide;
    wide.width = above.width > 1 ? above.width / 2 : 1;
    wide.height = above.height;
    wide.rgb.resize(size_t(wide.width) * size_t(wide.height) * 3);
    for (int32_t j = 0; j < wide.height; ++j)
        for (int32_t i = 0; i < wide.width; ++i) {
            // With a width of 1, both indices name the same texel and the average leaves it
            // unchanged. With a width of 5, the pairs are 0-1 and 2-3, and column 4 is not read.
            const int32_t a = above.width > 1 ? 2 * i : i, b = above.width > 1 ? 2 * i + 1 : i;
            const uint8_t* pa = &above.rgb[(size_t(j) * size_t(above.width) + size_t(a)) * 3];
            const uint8_t* pb = &above.rgb[(size_t(j) * size_t(above.width) + size_t(b)) * 3];
            uint8_t* out = &wide.rgb[(size_t(j) * size_t(wide.width) + size_t(i)) * 3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((unsigned(pa[c]) + unsigned(pb[c])) >> 1);
        }
    MipChain::Level next;
    next.width = wide.width;
    next.height = wide.height > 1 ? wide.height / 2 : 1;
    next.rgb.resize(size_t(next.width) * size_t(next.height) * 3);
    for (int32_t j = 0; j < next.height; ++j) {
        const int32_t a = wide.height > 1 ? 2 * j : j, b = wide.height > 1 ? 2 * j + 1 : j;
        for (int32_t i = 0; i < next.width; ++i) {
            const uint8_t* pa = &wide.rgb[(size_t(a) * size_t(wide.width) + size_t(i)) * 3];
            const uint8_t* pb = &wide.rgb[(size_t(b) * size_t(wide.width) + size_t(i)) * 3];
            uint8_t* out = &next.rgb[(size_t(j) * size_t(next.width) + size_t(i)) * 3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((unsigned(pa[c]) + unsigned(pb[c])) >> 1);
        }
    }
    return next;
}

void fixSeeThroughEdges(MipChain::Level& level, const std::vector<uint8_t>& clear) {
    const int32_t w = level.width, h = level.height;
    // A mask too short for the level leaves the colours as they are instead of being read past its
    // end.
    if (w < 1 || h < 1 || clear.size() < size_t(w) * size_t(h)) return;
    // Neighbours are read from this copy, so a hole filled earlier in the loop cannot pass its new
    // colour on and the result does not depend on the visiting order.
    const std::vector<uint8_t> before = level.rgb;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!clear[size_t(y) * size_t(w) + size_t(x)]) continue;
            unsigned sum[3] = {0, 0, 0}, count = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    // On an axis of 1 or 2 texels, wrapping reaches the same texel more than once,
                    // and it then counts that many times in the mean.
                    const size_t k = size_t(wrapIndex(y + dy, h)) * size_t(w) + size_t(wrapIndex(x + dx, w));
                    if (clear[k]) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += before[k * 3 + size_t(c)];
                    ++count;
                }
            // Deep inside a hole there is nothing to average; skipping also avoids dividing by
            // zero.
            if (count == 0) continue;
            uint8_t* out = &level.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(sum[c] / count);
        }
}

FilteredTexture makeFilteredTexture(const Texture& texture, bool mips, const std::vector<uint8_t>* clear) {
    FilteredTexture f;
    // The empty lit chain returned here is how the FilteredTextures constructor recognises a
    // texture it cannot use.
    if (!sampleable(texture)) return f;
    MipChain::Level lit, bright;
    lit.width = bright.width = texture.width;
    lit.height = bright.height = texture.height;
    const size_t count = size_t(texture.width) * size_t(texture.height);
    lit.rgb.assign(count * 3, 0);
    bright.rgb.assign(count * 3, 0);
    for (int32_t y = 0; y < texture.height; ++y)
        for (int32_t x = 0; x < texture.width; ++x) {
            const size_t k = size_t(y) * size_t(texture.width) + size_t(x);
            const uint8_t* p = &texture.pixels[size_t(y) * size_t(texture.rowStride) + size_t(x) * size_t(texture.bytesPerPixel)];
            const bool glows = texture.fullbright[k] != 0;
            f.anyBright = f.anyBright || glows;
            // Each texel goes to one image and stays black in the other, so at level 0 the two add
            // up to the original before any edge repair.
            uint8_t* out = &(glows ? bright : lit).rgb[k * 3];
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    // This has to come before the mip levels are built, because they average these colours and
    // would otherwise carry the holes' colour downwards.
    if (clear) {
        fixSeeThroughEdges(lit, *clear);
        fixSeeThroughEdges(bright, *clear);
    }
    f.lit.levels.push_back(std::move(lit));
    // Without self-lit texels the chain stays empty, and sampleTrilinear() returns black for it,
    // which adds nothing.
    if (f.anyBright) f.bright.levels.push_back(std::move(bright));
    f.mipmapped = mips;
    if (!mips) return f;
    for (MipChain* chain : {&f.lit, &f.bright}) {
        if (chain->levels.empty()) continue;
        // halvedLevel() keeps each side at 1 or more, so the loop ends at 1 x 1. A 64 x 16 texture
        // gets 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, seven levels in all.
        while (chain->levels.back().width > 1 || chain->levels.back().height > 1)
            chain->levels.push_back(halvedLevel(chain->levels.back()));
    }
    return f;
}

Vec3 sampleTrilinear(const MipChain& chain, float u, float v, float lambda) {
    if (chain.levels.empty()) return Vec3(0, 0, 0);
    const MipChain::Level& top = chain.levels[0];
    const float s = u / float(top.width), t = v / float(top.height);
    const int32_t last = int32_t(chain.levels.size()) - 1;
    Vec3 c;
    // Written as a negation so that a not-a-number lambda also takes level 0 and never reaches the
    // integer conversion below.
    if (!(lambda > 0.0f)) {
        c = bilinearLevel(top, s, t);
    } else if (lambda >= float(last)) {
        c = bilinearLevel(chain.levels[size_t(last)], s, t);
    } else {
        // The branches above leave 0 < lambda < last, so level low + 1 exists. A lambda of 1.25
        // blends three quarters of level 1 with one quarter of level 2.
        const int32_t low = int32_t(lambda);
        const float f = lambda - float(low);
        c = lerp(bilinearLevel(chain.levels[size_t(low)], s, t), bilinearLevel(chain.levels[size_t(low + 1)], s, t), f);
    }
    return Vec3(c.x / 255.0f, c.y / 255.0f, c.z / 255.0f);
}

FilteredTextures::FilteredTextures(const Scene& scene, unsigned threads) : textures_(scene.textures.size()) {
    std::vector<char> tried(textures_.size(), 0);
    // Marking the missing textures as tried keeps them out of `wanted`, so find() returns null for
    // them.
    for (int32_t index : scene.missingTextures)
        if (index >= 0 && size_t(index) < tried.size()) tried[size_t(index)] = 1;
    std::vector<std::pair<int32_t, const SeeThroughMask*>> wanted;
    for (const Polygon& polygon : scene.polygons) {
        const int32_t index = polygon.material.textureIndex;
        if (!polygon.solid || polygon.material.sky || index < 0 || size_t(index) >= tried.size() ||
            tried[size_t(index)])
            continue;
        // Marked only once a face qualifies, so a sky or non-solid face does not stop a later
        // solid one from requesting the texture. The first qualifying face also decides which mask
        // is used.
        tried[size_t(index)] = 1;
        const Texture& texture = scene.textures[size_t(index)];
        const SeeThroughMask* mask = polygon.seeThrough.get();
        // The mask is indexed by the texture's own rows and columns, so one of another size would
        // mark the wrong texels; it is ignored.
        const bool fits = mask && mask->width == texture.width && mask->height == texture.height;
        wanted.emplace_back(index, fits ? mask : nullptr);
    }
    // Sprites, which culling makes into faces.
    for (const Billboard& b : scene.billboards) {
        const int32_t index = b.textureIndex;
        if (index < 0 || size_t(index) >= tried.size() || tried[size_t(index)]) continue;
        tried[size_t(index)] = 1;
        const Texture& texture = scene.textures[size_t(index)];
        const SeeThroughMask* mask = b.seeThrough.get();
        const bool fits = mask && mask->width == texture.width && mask->height == texture.height;
        wanted.emplace_back(index, fits ? mask : nullptr);
    }
    // Each texture on its own: side by side.
    inPieces(wanted.size(), 1, std::max(1u, threads), [&](size_t first, size_t end) {
        // An index occurs only once in `wanted`, and textures_ has its full size from the start,
        // so the workers write to separate elements and need no lock.
        for (size_t k = first; k < end; ++k) {
            const Texture& texture = scene.textures[size_t(wanted[k].first)];
            const SeeThroughMask* mask = wanted[k].second;
            auto filtered = std::make_shared<FilteredTexture>(
                makeFilteredTexture(texture, !texture.skin, mask ? &mask->clear : nullptr));
            if (!filtered->lit.levels.empty()) textures_[size_t(wanted[k].first)] = std::move(filtered);
        }
    });
}

const FilteredTexture* FilteredTextures::find(int32_t index) const {
    if (index < 0 || size_t(index) >= textures_.size()) return nullptr;
    return textures_[size_t(index)].get();
}

}  // namespace levelray
