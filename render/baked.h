#pragma once

#include "geometry/baked_light.h"
#include "geometry/scene.h"

namespace levelray {

// Light factor, per channel (red, green, blue), that the level's lightmaps
// give a point of a lit solid surface: 1 where the level was compiled without
// light, 0 on a face without lightmap, otherwise the bilinear blend of the
// four nearest samples of each style slot, summed at the styles' brightness,
// limited to 255 and scaled so that a sample of 127.5 leaves the texel as it is.
Vec3 bakedLight(const BakedLighting& lighting, const FaceLightmap& map, const Material& material, const Vec3& point);

}  // namespace levelray
