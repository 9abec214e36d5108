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

// The light of the lights and suns at a point, before the bounce, the
// minimum light and the world's range, gamma and limit.
struct FullDirectLight {
    Vec3 positive;  // lights and suns
    Vec3 negative;  // the darkening lights, at most 0
    Vec3 localMin;  // the highest local minimum light
};
// The value of a point from its direct light; `dirtFactor` darkens the
// minimum light where the level asks for it.
Vec3 finishFullLight(const FullLighting& lighting, const FullDirectLight& direct, const Vec3& point,
                     const Vec3& normal, float dirtFactor);

// fullLightValue with the occlusion factor given rather than traced.
Vec3 fullLightValueWithDirt(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, float dirtFactor);

// The light at a point that stands for the pixels around it: its direct
// light, its occlusion factor (1 in a level without occlusion) and a hash
// of the blocked lights and suns that matter there, equal at points that
// share their shadows. More of its lights get exact shadow rays than a pixel's.
struct FullLightSample {
    FullDirectLight direct;
    float dirt = 1.0f;
    uint64_t shadows = 0;
};
FullLightSample fullLightSample(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                                const Vec3& normal, const FullLightRays& rays);

// The light factor the baked mode makes of a lightmap value `value`.
Vec3 lightFactorOfValue(const Vec3& value);

// The lights of `scene` set up for a render (its polygons, liquids
// included, carry the surface templates), shadows cast by `casterScene`:
// the prepared lights, their grid and, for a level with `_bounce`, the
// faces' re-emitted light.
std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const RenderSettings& settings);

}  // namespace levelray
