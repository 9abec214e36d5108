#pragma once

// Liquids ('*' textures) as the game's GL renderer warps them: once a frame
// each liquid texture is drawn, warped, into a square image, which the
// surfaces then read like an ordinary texture through its mip levels.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"
#include "render/texture_filter.h"

namespace levelray {

// A warp image and its box-filtered mip levels, 8 bits a channel: a chain
// of square levels, level 0 first, down to 1 x 1, rows from canvas y = 0.
using WarpImage = MipChain;

// The side of the warp image for a picture of width x height: 512, halved
// while wider than the picture, then while taller than it (256 at 640 x 480).
int32_t warpImageSide(int32_t width, int32_t height);

// The turbulence phase at `time`: floor(time 128 / pi), the step of the
// game's 256-entry sine table.
int32_t warpPhase(double time);

// The offset of the 128-unit canvas at a coordinate of the other axis: 8 sin
// on grid lines 16 units apart at phase `phase`, linear between them.
float warpOffset(float coordinate, int32_t phase);

// The warp image of `source` (at least one texel) at `time`: image texel
// (i, j) shows canvas point (x, y) = ((i + 0.5), (j + 0.5)) 128 / side, the
// source read bilinearly (wrapping, no mip levels) at texture widths
// ((x + w(y)) / 64, (y + w(x)) / 64); then box-filtered mip levels.
WarpImage makeWarpImage(const Texture& source, int32_t side, double time);
// The images of several sources at once, their rows drawn side by side on
// up to `threads` threads; an empty image for a source without texels.
std::vector<WarpImage> makeWarpImages(const std::vector<const Texture*>& sources, int32_t side, double time,
                                      unsigned threads);

// The image read trilinearly at (u, v) image texels (texel centres at
// half-integers, wrapping), level of detail `lambda` (log2 of the texels a
// pixel spans): level 0 bilinear at lambda <= 0, else the blend of levels
// floor(lambda) and the next.
Vec3 sampleWarpImage(const WarpImage& image, float u, float v, float lambda);

// The warp images of a scene's liquid textures for one picture.
class LiquidWarps {
public:
    LiquidWarps(const Scene& scene, double time, int32_t width, int32_t height, unsigned threads = 1);
    // The image of texture `index`, or null when no liquid face shows it.
    const WarpImage* find(int32_t index) const;
    // The side of every image: a warp coordinate (s, t) / 128 of the face's
    // texture axes (offsets left out) spans side texels.
    int32_t side() const { return side_; }

private:
    int32_t side_ = 0;
    std::vector<std::shared_ptr<const WarpImage>> images_;  // by texture index
};

}  // namespace levelray
