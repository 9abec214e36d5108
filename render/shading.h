#pragma once

#include "geometry/lights.h"
#include "geometry/scene.h"

namespace levelray {

// Light reaching `point` from the lights of `lights`, shadowed by `scene`:
// the ambient level, the point and spot lights (each its centre and
// `shadowRays` ring samples), clamped to [0, 2], then darkened by the share
// of `occlusionRays` hemisphere rays of length `occlusionLength` that are
// blocked. `facing` skips lights behind the surface.
float illumination(const LightSet& lights, const Vec3& point, const Vec3& normal, const Scene& scene, int shadowRays,
                   int occlusionRays, int occlusionLength, bool facing);
float pointLightSum(const LightSet& lights, const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                    bool facing);
float spotLightSum(const LightSet& lights, const Scene& scene, const Vec3& point, const Vec3& normal, int shadowRays,
                   bool facing);

}  // namespace levelray
