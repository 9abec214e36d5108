#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/baked_light.h"
#include "geometry/vec3.h"

namespace levelray {

struct SeeThroughMask;  // geometry/see_through.h

struct Material {
    int32_t textureIndex = -1;
    Vec3 sAxis;
    Vec3 tAxis;
    float sOffset = 0.0f;
    float tOffset = 0.0f;
    Vec3 tint;
    bool sky = false;

    // Texture coordinates (u, v) of a surface point in texels, not rounded.
    std::pair<float, float> textureCoordinates(const Vec3& point) const;
};

struct EdgePlane {
    Vec3 normal;  // points into the polygon
    Vec3 point;   // start vertex of the edge
};

struct Polygon {
    std::vector<Vec3> vertices;
    Vec3 normal;
    Vec3 point;
    std::vector<EdgePlane> edgePlanes;
    Material material;
    bool solid = false;
    // Whether the level's light compiler casts shadows from it: a brush
    // entity's faces only when its keys ask for it. Full light's shadows,
    // occlusion and bounce take only these.
    bool castsShadow = true;
    // A brush entity with a non-zero frame: its animated faces show the
    // other sequence of their texture ("+a" for "+0", and back).
    bool otherSequence = false;
    FaceLightmap lightmap;
    // A triangle of a point entity's model: its entry in the scene's
    // modelLights; -1 for the level's own faces.
    int32_t modelTriangle = -1;
    // A brush entity's face whose light keys apply to it alone (`_minlight`,
    // `_dirt -1`): its row in the level lights' models; -1 for none.
    int32_t lightModel = -1;
    // Fence textures only: the texels rays pass through.
    std::shared_ptr<const SeeThroughMask> seeThrough;
};

Polygon preparePolygon(const std::vector<Vec3>& vertices, const Vec3& normal, const Material& material);

}  // namespace levelray
