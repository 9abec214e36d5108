#pragma once

#include "geometry/camera.h"
#include "geometry/scene.h"

namespace levelray {

// Colour of a surface point as the shading sees it.
struct SurfaceSample {
    Vec3 color;
    bool fullbright = false;
};

// Colour of a surface point: the texel nearest its texture coordinates plus
// the tint. An index outside the scene's textures or a texture without texels
// reads as untextured (the tint).
SurfaceSample sampleSurface(const Scene& scene, const Material& material, const Vec3& point);

// Whether the material's texture is the stand-in for one the level lacks.
bool showsMissingTexture(const Scene& scene, const Material& material);

// The game's own stand-in for a missing texture: a checker of (159, 91, 83)
// and black in squares of 16 texels, read nearest, starting with the
// coloured square at (0, 0); a face with a lightmap (`lit`) keeps its
// texture offsets, one without drops them. Drawn unlit (fullbright).
SurfaceSample sampleMissingTexture(const Material& material, bool lit, const Vec3& point);

// Colour of a sky surface seen along `ray`: two scrolling layers looked up
// from the ray direction and the camera's viewing direction, offset by the
// larger side of the picture in pixels; always fullbright. Nothing of the
// camera's fit to the picture is read.
SurfaceSample sampleSky(const Scene& scene, const Material& material, const Ray& ray, const Vec3& viewDirection,
                        int32_t largerSide);

// Each channel limited to at most 1, then to at least 0 (a NaN channel gives 1).
Vec3 clampColor(const Vec3& color);

}  // namespace levelray
