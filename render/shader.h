#pragma once

#include <memory>

#include "geometry/camera.h"
#include "geometry/scene.h"
#include "render/settings.h"

namespace levelray {

class FullLightCache;
class LiquidWarps;

// The shading of one render: the colour each primary ray sees. It holds what
// shading reads and nothing else: the settings it needs, the scene the rays
// are traced in, the scene that casts shadows and occludes, and the camera.
// The scenes are not owned and must outlive the shader; nothing changes while
// worker threads call traceRay() side by side.
class Shader {
public:
    Shader(const RenderSettings& settings, const Scene& visibleScene, const Scene& casterScene, const Camera& camera);
    ~Shader();

    // Whether a render in `lighting` casts shadow and occlusion rays, so that
    // it needs a caster scene and the samplers' tables.
    static bool castsRays(Lighting lighting);

    // Colour seen by the primary ray through (ndcX, ndcY); not clamped.
    Vec3 traceRay(float ndcX, float ndcY) const;

private:
    // The light falling on a hit point of a polygon that is neither sky nor
    // fullbright, per channel, in the render's lighting.
    Vec3 surfaceLight(const Polygon& polygon, const HitInfo& hit) const;
    Vec3 bakedSurfaceLight(const Polygon& polygon, const HitInfo& hit) const;
    Vec3 tracedSurfaceLight(const Polygon& polygon, const HitInfo& hit) const;
    // The level of detail of a texture mapped by `axes` (texels per unit
    // along each) at a hit of the primary ray through (ndcX, ndcY): log2 of
    // the texels the pixel spans, from the rays through its neighbours.
    float levelOfDetail(const Polygon& polygon, const Vec3& sAxis, const Vec3& tAxis, const Vec3& point, float ndcX,
                        float ndcY) const;

    const Scene& visible_;
    const Scene& casters_;
    const Camera camera_;
    Lighting lighting_;
    int32_t skySide_;  // the picture's larger side, which the sky's scroll depends on
    int32_t shadowRays_;
    int32_t occlusionRays_;
    int32_t occlusionLength_;
    float inverseGamma_;
    bool fog_;  // the visible scene's fog is drawn
    // Full light kept at points of the faces for the pixels around them.
    std::unique_ptr<const FullLightCache> fullCache_;
    // Baked and full: the liquids' warp images at the render's time.
    std::unique_ptr<const LiquidWarps> warps_;
    float pixelStepX_;  // one pixel in ndc units
    float pixelStepY_;
};

}  // namespace levelray
