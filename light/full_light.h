#pragma once

#include <vector>

#include "light/setup.h"
#include "geometry/scene.h"

namespace levelray {

// Rays a full-light point may cast: soft-shadow samples of area lights and
// penumbral suns, and the occlusion rays.
struct FullLightRays {
    int shadows = 10;
    int occlusion = 32;
};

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

// What one light or sun did at a point, for a pixel that takes the rest of
// its light from the points around it. `source` is a light's index, or the
// number of lights plus a sun's index.
struct FullLightEntry {
    enum Kind : uint32_t {
        added,        // it added `amount` times its colour: to the positive light, or the negative for a darkening light
        dark,         // worth a few steps, but blocked or outside its cone
        darkMinimum,  // a local minimum light, blocked
    };
    uint32_t source : 30;
    uint32_t kind : 2;
    float amount;
};
// At most this many per point; a point with more leaves its pixels to
// compute their own light where its shadows differ from its neighbours'.
constexpr size_t kMaxLightEntries = 256;

// The light at a point that stands for the pixels around it: its direct
// light, its occlusion factor (1 in a level without occlusion) and a hash
// of the lights and suns worth a few steps that it does not see, equal at
// points that share their shadows; with, for the pixels where they differ,
// what those lights and every light worth a step did there, in the order
// of their numbers (`complete` when none was left out). More of its
// lights get exact shadow rays than a pixel's.
struct FullLightSample {
    FullDirectLight direct;
    float dirt = 1.0f;
    uint64_t shadows = 0;
    bool complete = true;
    std::vector<FullLightEntry> entries;
};
FullLightSample fullLightSample(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                                const Vec3& normal, const FullLightRays& rays);

// Adds to `direct` the exact shares of some lights and suns (numbered as
// in FullLightEntry) at a point, their shadow rays traced. False, as soon
// as it meets one, for the ones that are not a single ray: area lights,
// suns with a penumbra and local minimum lights.
bool addFullLightShares(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                        const std::vector<uint32_t>& sources, float dirtFactor, FullDirectLight& direct);

// The light factor the baked mode makes of a lightmap value `value`.
Vec3 lightFactorOfValue(const Vec3& value);

// The lights of `scene` set up for a render (its polygons, liquids
// included, carry the surface templates), shadows cast by `casterScene`:
// the prepared lights, their grid and, for a level with `_bounce`, the
// faces' re-emitted light.
std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const FullLightRays& rays);

}  // namespace levelray
