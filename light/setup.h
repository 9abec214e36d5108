// The level's lights made ready for one render: the prepared lights, their grid, the surface lights.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "light/sources.h"
#include "light/bounce.h"
#include "light/grid.h"
#include "geometry/polygon.h"

namespace levelray {

struct Texture;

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
    // By texture index: the minimum light of the faces that carry a face
    // emitter of a `_surflight_radiosity` template; empty without them.
    std::vector<Vec3> faceMinlight;
    // The minimum light of the faces of this texture, or null for none.
    const Vec3* faceMinimum(int32_t textureIndex) const;
};

// The size x size pieces of a polygon (along the two world axes across its
// plane, from its lowest corner): the point at the centre of each, `offset`
// out along its normal, and its area.
struct FacePiece {
    Vec3 centre;
    float area = 0.0f;
};
std::vector<FacePiece> facePieces(const Polygon& polygon, float size, float offset);

// The average colour of a texture, 0-255 per channel; grey 127 for one without texels.
Vec3 averageColour(const Texture& texture);

// At most this many surface-light copies in all, face emitters included:
// real levels make thousands.
constexpr size_t kMaxSurfaceCopies = 262144;
// At most this many faces visited by the templates in all: each face of
// a real level makes at least one copy, so only faces that make none
// (without area) under many templates come near it.
constexpr size_t kMaxSurfaceVisits = 4 * kMaxSurfaceCopies;

// The shadow rays the lights with `_deviance` (area lights) may cost one
// point: each traces its soft shadow with every shadow ray of the render
// (--shadows, at least 1) wherever it reaches, and a surface template copies
// one onto every piece of its faces, so that a few lines of entity text
// would cost minutes. Past it the later ones (the entities' in order, then
// the surface copies) are lit as points at their centre, their light kept.
constexpr int64_t kMaxAreaLightRays = 8192;

// The area lights a level's lights make on `polygons`, and how many of them
// keep their soft shadows with `shadowRays` rays each.
struct AreaLightCount {
    size_t areaLights = 0;
    size_t kept = 0;
};
AreaLightCount countAreaLights(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                               int shadowRays);

// Everything but the bounced light, which the shading adds (it needs the
// direct light). `polygons` are the level's faces, liquids included, that
// the surface templates are copied onto, `textures` the scene's, whose
// average colours the face emitters take; `shadowRays` those of each area
// light (see kMaxAreaLightRays).
void prepareFullLighting(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                         const std::vector<Texture>& textures, FullLighting& out, int shadowRays = 10);

}  // namespace levelray
