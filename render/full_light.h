#pragma once

#include "geometry/full_lighting.h"
#include "geometry/scene.h"
#include "render/settings.h"

namespace levelray {

// Rays a full-light point may cast: soft-shadow samples of area lights and
// penumbral suns, and the occlusion rays.
struct FullLightRays {
    int shadows = 10;
    int occlusion = 32;
};
FullLightRays fullLightRays(const RenderSettings& settings);

// The light value, per channel on the 0-255 scale of a lightmap sample,
// that the level's compiler would store for a point of a solid surface with
// the given unit normal: the lights, suns and bounced light of `lighting`,
// shadowed by `casterScene`, raised to the minimum light, then ranged,
// gamma-corrected and limited to 255 keeping the hue.
Vec3 fullLightValue(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                    const FullLightRays& rays);

// The light factor the baked mode makes of a lightmap value `value`.
Vec3 lightFactorOfValue(const Vec3& value);

// The lights of `scene` set up for a render (its polygons, liquids
// included, carry the surface templates), shadows cast by `casterScene`:
// the prepared lights, their grid and, for a level with `_bounce`, the
// faces' re-emitted light.
std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const RenderSettings& settings);

}  // namespace levelray
