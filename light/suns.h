// The light of the suns at a point: parallel light through the sky faces.
#pragma once

#include "geometry/scene.h"
#include "light/direct.h"

namespace levelray {

// What a sun without a penumbra gives a point: (1 - a) + a cos where its
// ray reaches the sky, else 0 (a dome's suns light only faces turned to them).
float sunSeen(const SunSource& sun, const Scene& casterScene, const Vec3& point, const Vec3& normal);

// Adds the light of every sun of the level at a point to `positive`: a sun
// with a penumbra by `areaSamples` rays jittered over it, the others by one
// ray, recorded in `record` when it is given.
void addSuns(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
             int areaSamples, Dirt& dirt, PointRecord* record, Vec3& positive);

}  // namespace levelray
