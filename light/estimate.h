// The compile settings a level's own lightmaps show: what its compiler's command line most likely was.
#pragma once

#include <cstddef>

#include "geometry/scene.h"
#include "light/direct.h"
#include "light/sources.h"

namespace levelray {

// What the lightmaps tell of the settings the level was compiled with.
struct EstimatedSettings {
    bool read = false;     // the level has lightmaps to read them from
    // Every world luxel at most 128, a fifth of them 120 or more: occlusion
    // alone against a uniform light (`-dirtdebug`, or `-minlight 255 -dirt`).
    bool uniform = false;
    float range = 0.5f;
    float bounceScale = 0.0f;  // 0: no bounce
    float minlight = 0.0f;
    float angleScale = 0.5f;
    bool dirt = false;
    float gamma = 1.0f;  // the compiler's `-gamma`: 1 unless it fits clearly better
    size_t luxels = 0;  // how many the fit used
    // With a bounce, the styled lightmaps' check: whether styled lights
    // bounce too (`-bouncestyled`), and how many of their luxels it took.
    bool bounceStyled = false;
    size_t styledLuxels = 0;
};

// A fitted bounce scale below this is taken as no bounce.
constexpr float kLeastBounceScale = 0.4f;

// The styled lightmaps' check: the styles it takes at most (those with
// the most luxels), the luxels at most, and the least it needs.
constexpr size_t kStyledChecked = 3;
constexpr size_t kMaxStyledLuxels = 400;
constexpr size_t kLeastStyledLuxels = 50;

// The compiler's gammas the fit tries besides 1, and the share of gamma
// 1's error the best of them must come under to be taken. Lightmaps made
// with a gamma come to 0.02-0.45 of it; on levels made without, a curve
// still takes up some of what the light model lacks (0.71 on pd_cutscenes,
// whose pictures it made worse), so only halving the error counts.
constexpr float kFitGammas[] = {1.25f, 1.5f, 2.0f};
constexpr double kGammaShare = 0.5;
// The share of gamma 1's coarse-grid error another gamma's grid must come
// under to be refined at all.
constexpr double kGammaNear = 0.75;

// Luxels the fit takes at most, spread over the whole level.
constexpr size_t kMaxFitLuxels = 1200;

// Reads the settings from the style-0 lightmaps of `scene`'s solid faces:
// the class test, the exact-zero test (no minimum light), then a
// least-absolute-error fit of range, bounce scale and minimum light, with
// anglescale, dirt and gamma chosen by the smaller error, of the full light
// at the lightmaps' own luxel points against their bytes. `level` holds the
// level's own keys; shadows are cast by `casterScene`.
EstimatedSettings estimateSettings(const Scene& scene, const Scene& casterScene, const LevelLights& level,
                                   const FullLightRays& rays);
// The same with full light's own casters (the compiler's), copied from
// `scene` while its lightmaps are read, and only where a fit needs them.
EstimatedSettings estimateSettings(const Scene& scene, const LevelLights& level, const FullLightRays& rays);

}  // namespace levelray
