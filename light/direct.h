// The direct light at a point: the lights near it gathered, their shadow rays budgeted, their shares summed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/scene.h"
#include "light/setup.h"
#include "util/hash.h"

namespace levelray {

class Dirt;

// Rays a full-light point may cast: soft-shadow samples of area lights and
// penumbral suns, and the occlusion rays.
struct FullLightRays {
    int shadows = 10;
    int occlusion = 32;
};

// The light of the lights and suns at a point, before the bounce, the
// minimum light and the world's range, gamma and limit.
struct FullDirectLight {
    Vec3 positive;  // lights and suns
    Vec3 negative;  // the darkening lights, at most 0
    Vec3 localMin;  // the highest local minimum light
};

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

// Shadow rays per point for the lights without a cone of their own: the
// strongest few exactly, and of the rest, when there are more than a few,
// a handful drawn by their unshadowed value.
struct ShadowBudget {
    size_t exact;
    size_t drawn;
};
constexpr ShadowBudget kPointBudget{8, 4};
// The points the shading blends between stand for many pixels: more of
// their lights are exact.
constexpr ShadowBudget kBlendedBudget{32, 8};
// A blocked share worth this many displayed steps of a white texel is
// recorded; fainter shadows are blended.
constexpr float kSignificantSteps = 4.0f;

// What a point's shadows are, for telling whether the points around it
// share them: the lights and suns worth `significant` or more that are
// blocked (or, for a spotlight, outside its cone), each folded into a hash
// that does not depend on the order; and, for a pixel that finds its
// neighbours' differ, which those are and what every light worth a
// quarter of that or more added, so that it can trace only those.
struct PointRecord {
    float significant = INFINITY;
    uint64_t hash = 0;
    std::vector<FullLightEntry>* entries = nullptr;
    bool complete = true;

    void dark(uint32_t source, uint64_t tag, FullLightEntry::Kind kind) {
        hash ^= util::mix64(source | tag);
        keep(FullLightEntry{source, uint32_t(kind), 0.0f});
    }
    void added(uint32_t source, float amount) { keep(FullLightEntry{source, FullLightEntry::added, amount}); }
    bool recorded(float weight) const { return weight >= 0.25f * significant; }

private:
    void keep(const FullLightEntry& e) {
        if (entries->size() < kMaxLightEntries)
            entries->push_back(e);
        else
            complete = false;
    }
};

// The direct light at a point of a surface with unit normal `normal`: the
// lights near it, their shadow rays within `budget`, and the suns; what
// its shadows are goes into `record` when it is given. The occlusion
// factor comes from `dirt`, traced only where a light needs it.
FullDirectLight directLight(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, Dirt& dirt, ShadowBudget budget,
                            PointRecord* record);

// Adds to `direct` the exact shares of some lights and suns (numbered as
// in FullLightEntry) at a point, their shadow rays traced. False, as soon
// as it meets one, for the ones that are not a single ray: area lights,
// suns with a penumbra and local minimum lights.
bool addFullLightShares(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                        const std::vector<uint32_t>& sources, float dirtFactor, FullDirectLight& direct);

}  // namespace levelray
