#pragma once

// The sky as the game's GL renderer draws it: two layers of the sky texture
// (its right half behind, its left half in front, palette index 0 of the
// front one transparent), each projected from the view direction, scrolling
// with the game's time, read bilinearly without mip levels.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"
#include "render/texture_filter.h"

namespace levelray {

struct SkyLayers {
    MipChain::Level back;
    MipChain::Level front;         // transparent texels coloured by their opaque neighbours
    std::vector<uint8_t> opacity;  // the front layer's, 0 or 255 per texel
};

// The layers of a sky texture at least 2 texels wide and 1 high; empty
// layers (0 x 0) for one that is not.
SkyLayers makeSkyLayers(const Texture& texture);

// How far each layer has scrolled at `time`, in texels of a 128-texel layer:
// speed · time less the multiple of 128 below it (8 for the back layer, 16
// for the front one).
double skyScroll(double speed, double time);

// The sky seen along `direction` at `time`: n = 378 (d.x, d.y) / |(d.x, d.y,
// 3 d.z)|; the back layer at texel (scroll 8 + n.x, scroll 8 + n.y), the front
// one at scroll 16, in units of 1/128 of a layer, the front laid over the
// back by its filtered opacity. 0-1 a channel; black without layers.
Vec3 sampleSkyLayers(const SkyLayers& layers, const Vec3& direction, double time);

// The sky layers of a scene's sky textures for one render.
class GameSkies {
public:
    explicit GameSkies(const Scene& scene);
    // The layers of texture `index`, or null when no sky face shows it.
    const SkyLayers* find(int32_t index) const;

private:
    std::vector<std::shared_ptr<const SkyLayers>> layers_;  // by texture index
};

}  // namespace levelray
