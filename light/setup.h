#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "light/sources.h"
#include "light/grid.h"
#include "geometry/polygon.h"

namespace levelray {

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

// The level's lights made ready for one render: surface templates copied
// onto their faces, the reach of every light and the grid that finds the
// lights near a point. Immutable once built; the workers only read it.
struct FullLighting {
    FullLighting();
    // Tells this set-up from any other, for what the shading keeps per thread.
    uint64_t serial = 0;
    std::shared_ptr<const LevelLights> level;
    std::vector<PreparedLight> lights;
    LightGrid grid;
    // The light value below which a light's share cannot change a displayed step.
    float cutoff = 0.0f;
    BounceSamples bounce;
    // Some light, sun or the minimum light is darkened by occlusion.
    bool usesDirt = false;
};


// The size x size pieces of a polygon (along the two world axes across its
// plane, from its lowest corner): the point at the centre of each, `offset`
// out along its normal, and its area.
struct FacePiece {
    Vec3 centre;
    float area = 0.0f;
};
std::vector<FacePiece> facePieces(const Polygon& polygon, float size, float offset);

// At most this many surface-light copies in all: real levels make thousands.
constexpr size_t kMaxSurfaceCopies = 262144;

// Everything but the bounced light, which the shading adds (it needs the
// direct light). `polygons` are the level's faces, liquids included, that
// the surface templates are copied onto.
void prepareFullLighting(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                         FullLighting& out);

}  // namespace levelray
