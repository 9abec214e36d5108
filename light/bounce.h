// Bounced light: what the faces re-emit of their direct light, gathered at pieces of them and kept for the render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

struct Scene;
struct FullLighting;
struct FullLightRays;

// Bounced light computed at points on the faces (the centres of their
// pieces) and blended between the nearest samples on the same plane.
class BounceSamples {
public:
    void add(const Vec3& point, const Vec3& normal, const Vec3& value);
    // Builds the lookup once every sample is added.
    void finish();
    // The bounced light at a point of a face with this normal; 0 without samples.
    Vec3 valueAt(const Vec3& point, const Vec3& normal) const;
    bool empty() const { return points_.empty(); }
    size_t size() const { return points_.size(); }

    // The size of the pieces the samples stand for: 128, more for a level
    // with so many faces that gathering at every piece would take long.
    float spacing = 128.0f;

private:
    uint64_t cellKey(int64_t x, int64_t y, int64_t z) const;

    std::vector<Vec3> points_, normals_, values_;
    std::vector<std::pair<uint64_t, uint32_t>> cells_;  // (cell, sample), sorted
};

// One bounce, into `out.bounce` once the rest of `out` is set up: each
// piece of a solid face of `casterScene` re-emits its direct light times
// its reflectivity (grey, tinted by the average colour of its texture in
// `scene` as `_bouncecolorscale` asks), and each piece gathers
// 0.5 x `_bouncescale` of what the pieces it sees emit, with the cosines at
// both ends over max(d, 128)^2, by rays.
void addBounce(const Scene& scene, const Scene& casterScene, const FullLightRays& rays, FullLighting& out);

// The first bounce at `_bouncescale` 1 gathered straight at each of
// `points` (on their faces, facing `normals`) rather than at the faces'
// pieces: for a few points, far cheaper than a bounce of the whole level.
std::vector<Vec3> firstBounceAt(const Scene& scene, const Scene& casterScene, const FullLightRays& rays,
                                const FullLighting& lighting, const std::vector<Vec3>& points,
                                const std::vector<Vec3>& normals);

// `_bounce N` is a count of bounces (any value above 0 at least one), at
// most this many.
constexpr int kMaxBounces = 64;
struct LevelLights;
int bounceCount(const LevelLights& level);

}  // namespace levelray
