#pragma once

#include <memory>

#include "geometry/camera.h"
#include "geometry/scene.h"
#include "render/settings.h"

namespace levelray {

class FullLightCache;
class LiquidWarps;
class FilteredTextures;
class GameSkies;
class GameLook;

// What baked and full pictures read of a scene's textures as the game shows
// them at the render's time: the liquids' warp images, the filtered textures
// (with --texture-filter game) and the sky's layers. Made from every face and
// sprite of the scene, so that it can be made while the scene is culled for
// the camera, on up to settings.threads threads. Empty for traced renders.
class GameLook {
public:
    GameLook(const RenderSettings& settings, const Scene& scene);
    ~GameLook();

    std::unique_ptr<const LiquidWarps> warps;
    std::unique_ptr<const FilteredTextures> filtered;
    std::unique_ptr<const GameSkies> skies;
};

// The shading of one render: the colour each primary ray sees. It holds what
// shading reads and nothing else: the settings it needs, the scene the rays
// are traced in, the scene that casts shadows and occludes, and the camera.
// The scenes are not owned and must outlive the shader; nothing changes while
// worker threads call traceRay() side by side.
class Shader {
public:
    // `look`, when given, was made for these settings from the scene the
    // visible one was culled from, and must outlive the shader; without it
    // the shader makes its own.
    Shader(const RenderSettings& settings, const Scene& visibleScene, const Scene& casterScene, const Camera& camera,
           const GameLook* look = nullptr);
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
    // Baked and full: the textures as the game shows them at the render's
    // time (`look_`, made here unless the render made it).
    std::unique_ptr<const GameLook> ownLook_;
    const GameLook* look_ = nullptr;
    double time_;
    float pixelStepX_;  // one pixel in ndc units
    float pixelStepY_;
};

}  // namespace levelray
