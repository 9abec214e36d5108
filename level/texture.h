#pragma once

#include <cstdint>
#include <memory>

#include "geometry/see_through.h"
#include "geometry/scene.h"
#include "geometry/texel.h"  // wrapTexel

namespace levelray {

// Colour of a surface point as the shading sees it.
struct SurfaceSample {
    Vec3 color;
    bool fullbright = false;
};

// Decodes mip level 0 of a miptex record (its 40-byte head in the file
// buffer) through a 768-byte palette. The caller has checked that the width,
// height, first mip offset and the image bytes lie inside the lump. A size
// that is not positive in both directions, or too wide for a 32-bit row
// stride, gives an empty 0 x 0 texture.
Texture decodeMipTex(const uint8_t* record, const uint8_t* palette);

// The see-through texels of a fence texture (one whose name begins with "{"):
// those of palette index 255 in its level-0 image. Null when it has none.
// The record is checked as for decodeMipTex.
std::shared_ptr<const SeeThroughMask> decodeSeeThrough(const uint8_t* record);

// 64 x 64 blue and magenta checker of 16-texel squares, all fullbright:
// the stand-in for a missing texture.
Texture makeCheckerTexture();

// Colour of texel (x, y); requires 0 <= x < width and 0 <= y < height.
Vec3 texelColor(const Texture& texture, int x, int y);


// Colour of a surface point: the texel nearest its texture coordinates plus
// the tint. An index outside the scene's textures or a texture without texels
// reads as untextured (the tint).
SurfaceSample sampleSurface(const Scene& scene, const Material& material, const Vec3& point);

// Colour of a sky surface seen along `ray`: two scrolling layers looked up
// from the ray direction and the camera, always fullbright.
SurfaceSample sampleSky(const Scene& scene, const Material& material, const Ray& ray, const Camera& camera,
                        int imageWidth, int imageHeight);

// Each channel limited to at most 1, then to at least 0 (a NaN channel gives 1).
Vec3 clampColor(const Vec3& color);

}  // namespace levelray
