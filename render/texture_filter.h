#pragma once

// Textures read as the game's GL renderer reads them: world textures
// trilinearly over the mip chain the engine builds itself, model skins
// bilinearly; the self-lit texels in a texture of their own, added on top of
// the lit one so that filtering never dims them.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"
#include "geometry/see_through.h"

namespace levelray {

// A chain of mip levels, 8 bits a channel, level 0 first, down to 1 x 1.
struct MipChain {
    struct Level {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgb;  // red, green, blue per texel, rows from the top
    };
    std::vector<Level> levels;
};

// Level 0 of a texture split in two: its lit texels (the self-lit ones
// black) and its self-lit ones (the others black). `mips` adds the levels the
// engine builds below level 0: the width halved, then the height, each by the
// average of 2 neighbouring texels rounded down, to 1 x 1 (the last texel of
// an odd row or column is left out, as halving drops it).
struct FilteredTexture {
    MipChain lit;
    MipChain bright;
    bool anyBright = false;
    bool mipmapped = false;
};
// With `clear` (one entry per texel, non-zero for a see-through one), each
// see-through texel first takes the colour of its opaque neighbours.
FilteredTexture makeFilteredTexture(const Texture& texture, bool mips, const std::vector<uint8_t>* clear = nullptr);

// The colour of each see-through texel of `level` (`clear` non-zero, one
// entry per texel) made the mean of its opaque 8-neighbours (wrapping,
// rounded down), as the game's upload does, so that filtering shows no
// colour of the holes; one without opaque neighbours keeps its own.
void fixSeeThroughEdges(MipChain::Level& level, const std::vector<uint8_t>& clear);

// The next level of `above` as the engine builds it.
MipChain::Level halvedLevel(const MipChain::Level& above);

// The chain read at (u, v) texels of level 0 (texel centres at half-integers,
// wrapping), level of detail `lambda` (log2 of the texels a pixel spans):
// level 0 bilinear at lambda <= 0, else the blend of levels floor(lambda) and
// the next, the last level past the chain's end. 0-1 a channel.
Vec3 sampleTrilinear(const MipChain& chain, float u, float v, float lambda);

// What a surface shows of a filtered texture: the lit part, to be multiplied
// by the light, and the self-lit part, to be added.
struct FilteredSample {
    Vec3 lit;
    Vec3 bright;
};

// The filtered textures of a scene's faces for one render: world and brush
// textures with their mip chains, model skins and sprite frames without.
// Liquid and sky textures are read their own way and get none.
class FilteredTextures {
public:
    // The textures are made on up to `threads` threads.
    explicit FilteredTextures(const Scene& scene, unsigned threads = 1);
    // The texture `index`, or null when no face of the scene shows it.
    const FilteredTexture* find(int32_t index) const;

private:
    std::vector<std::shared_ptr<const FilteredTexture>> textures_;  // by texture index
};

}  // namespace levelray
