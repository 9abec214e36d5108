// The full light of a point: its direct light finished with the bounce, the minimum light, range and gamma.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/scene.h"
#include "light/direct.h"
#include "light/setup.h"

namespace levelray {

// What the face a point lies on adds to the level's keys: the minimum light
// of a radiosity surface (FullLighting::faceMinimum), raising the value as a
// local minimum light does, and the light keys of its brush entity (null for
// the world's): its own minimum light, and no occlusion with `_dirt -1`.
struct FaceKeys {
    const Vec3* minimum = nullptr;
    const ModelLight* model = nullptr;
};

// The light value, per channel on the 0-255 scale of a lightmap sample,
// that the level's compiler would store for a point of a solid surface with
// the given unit normal: the lights, suns and bounced light of `lighting`,
// shadowed by `casterScene`, raised to the minimum light, then ranged,
// gamma-corrected and limited to 255 keeping the hue. `face` holds what the
// face the point lies on adds to the level's keys.
Vec3 fullLightValue(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                    const FullLightRays& rays, const FaceKeys& face = {});

// The value of a point from its direct light; `dirtFactor` darkens the
// minimum light where the level asks for it.
Vec3 finishFullLight(const FullLighting& lighting, const FullDirectLight& direct, const Vec3& point,
                     const Vec3& normal, float dirtFactor, const FaceKeys& face = {});

// fullLightValue with the occlusion factor given rather than traced.
Vec3 fullLightValueWithDirt(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, float dirtFactor,
                            const FaceKeys& face = {});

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
                                const Vec3& normal, const FullLightRays& rays, const ModelLight* model = nullptr);

// The light factor the baked mode makes of a lightmap value `value`.
Vec3 lightFactorOfValue(const Vec3& value);

// The lights of `scene` set up for a render (its polygons, liquids
// included, carry the surface templates), shadows cast by `casterScene`:
// the prepared lights, their grid and, for a level with `_bounce`, the
// faces' re-emitted light, traced with `rays`.
std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const FullLightRays& rays);

}  // namespace levelray
