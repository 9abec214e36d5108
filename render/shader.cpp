/*
 * Gives the colour seen along one camera ray. The nearest visible polygon selects a colour by its
 * kind (sky, liquid, missing texture, filtered texture or plain texel), and the lighting mode
 * selects the factor that multiplies it; self-lit texels, fog and gamma follow in that order.
 * Warped liquids, sky layers and filtered textures are built with the GameLook, before the first
 * ray, and tracing only looks them up. Visibility comes from one scene, traced light from another,
 * the caster scene.
 */
#include "render/shader.h"

#include <algorithm>
#include <cmath>

#include "render/baked.h"
#include "render/fog_blend.h"
#include "light/full_light.h"
#include "light/cache.h"
#include "render/shading.h"
#include "render/sky.h"
#include "render/surface.h"
#include "render/texture_filter.h"
#include "render/warp.h"

namespace levelray {

// A member left null switches its feature off: traced mode builds none, and the nearest filter
// leaves filtered null, which sends textures to sampleSurface in traceRay.
GameLook::GameLook(const RenderSettings& settings, const Scene& scene) {
    if (settings.lighting == Lighting::traced) return;
    const unsigned threads = unsigned(std::max(settings.threads, 1));
    warps.reset(new LiquidWarps(scene, settings.time, settings.width, settings.height, threads));
    skies.reset(new GameSkies(scene));
    if (settings.textureFilter == TextureFilter::game) filtered.reset(new FilteredTextures(scene, threads));
}

GameLook::~GameLook() = default;

Shader::Shader(const RenderSettings& settings, const Scene& visibleScene, const Scene& casterScene,
               const Camera& camera, const GameLook* look)
    : visible_(visibleScene),
      casters_(casterScene),
      camera_(camera),
      lighting_(settings.lighting),
      skySide_(settings.width > settings.height ? settings.width : settings.height),
      shadowRays_(settings.shadowRays),
      occlusionRays_(settings.occlusionRays),
      occlusionLength_(settings.occlusionStrength),
      inverseGamma_(1.0f / settings.gamma),
      fog_(settings.lighting != Lighting::traced && !settings.noFog && visibleScene.fog.present()),
      time_(settings.time),
      pixelStepX_(settings.width > 0 ? 2.0f / float(settings.width) : 0.0f),
      pixelStepY_(settings.height > 0 ? 2.0f / float(settings.height) : 0.0f) {
    // A look handed in is borrowed and must outlive the shader; without one the shader builds and
    // owns its own. Traced mode uses neither, so look_ is null there.
    if (!look && lighting_ != Lighting::traced) {
        ownLook_.reset(new GameLook(settings, visibleScene));
        look = ownLook_.get();
    }
    look_ = lighting_ != Lighting::traced ? look : nullptr;
    if (lighting_ == Lighting::full && casterScene.fullLighting)
        fullCache_.reset(new FullLightCache(visibleScene, casterScene, camera, settings.width, settings.height,
                                            FullLightRays{shadowRays_, occlusionRays_}));
}

Shader::~Shader() = default;

bool Shader::castsRays(Lighting lighting) { return lighting == Lighting::traced || lighting == Lighting::full; }

Vec3 Shader::traceRay(float ndcX, float ndcY) const {
    const Ray ray = camera_.primaryRay(ndcX, ndcY);
    HitInfo hit;
    const int index = visible_.nearestHit(ray, camera_.farDistance, &hit);

    Vec3 colour;
    Vec3 light(1.0f, 1.0f, 1.0f);  // per channel
    Vec3 glow;                     // self-lit texels, added to the lit colour
    // The order of the branches matters: sky, warped liquids and missing textures are taken before
    // the texture lookups and leave light at 1, so they are unlit. A miss skips them all.
    if (index >= 0) {
        const Polygon& polygon = visible_.polygons[static_cast<size_t>(index)];
        const Material& m = polygon.material;
        const LiquidWarps* warps = look_ ? look_->warps.get() : nullptr;
        const FilteredTextures* filtered = look_ ? look_->filtered.get() : nullptr;
        const SkyLayers* layers = m.sky && look_ && look_->skies ? look_->skies->find(m.textureIndex) : nullptr;
        if (layers && layers->back.width > 0) {
            colour = sampleSkyLayers(*layers, ray.direction, time_);
        } else if (m.sky) {
            colour = sampleSky(visible_, m, ray, camera_.forward, skySide_).color;
        } else if (const WarpImage* warp = !polygon.solid && warps ? warps->find(m.textureIndex) : nullptr) {
            // Unlit, as the game draws liquids; the warp leaves out the texture offsets.
            const float k = float(warps->side()) / 128.0f;
            // The axes are scaled to the warp image before both uses, so that lambda is measured
            // in texels of the image that is sampled: side 256 gives k = 2.
            const Vec3 sAxis = k * m.sAxis, tAxis = k * m.tAxis;
            const float lambda = levelOfDetail(polygon, sAxis, tAxis, hit.point, ndcX, ndcY);
            colour = sampleWarpImage(*warp, dot(hit.point, sAxis), dot(hit.point, tAxis), lambda);
        } else if (lighting_ != Lighting::traced && showsMissingTexture(visible_, m)) {
            colour = sampleMissingTexture(m, polygon.lightmap.present(), hit.point).color;
        } else if (const FilteredTexture* f = filtered ? filtered->find(m.textureIndex) : nullptr) {
            const std::pair<float, float> uv = m.textureCoordinates(hit.point);
            if (f->mipmapped) {
                const float lambda = levelOfDetail(polygon, m.sAxis, m.tAxis, hit.point, ndcX, ndcY);
                colour = sampleTrilinear(f->lit, uv.first, uv.second, lambda);
                if (f->anyBright) glow = sampleTrilinear(f->bright, uv.first, uv.second, lambda);
            } else {
                // A skin's texel k is centred on coordinate k.
                colour = sampleTrilinear(f->lit, uv.first + 0.5f, uv.second + 0.5f, 0.0f);
                if (f->anyBright) glow = sampleTrilinear(f->bright, uv.first + 0.5f, uv.second + 0.5f, 0.0f);
            }
            // Tint goes on the lit part alone and is clamped before the light is applied; glow is
            // touched by neither.
            colour = clampColor(colour + m.tint);
            light = surfaceLight(polygon, hit);
        } else {
            const SurfaceSample s = sampleSurface(visible_, m, hit.point);
            colour = s.color;
            if (!s.fullbright) light = surfaceLight(polygon, hit);  // a fullbright texel glows by itself
        }
    }
    // May exceed 1: a texel of 0.8 under a baked factor of 2 gives 1.6. Fog limits each channel to
    // 0..1 before mixing; without fog the excess lasts until the pixel is packed.
    colour = Vec3(colour.x * light.x + glow.x, colour.y * light.y + glow.y, colour.z * light.z + glow.z);
    if (fog_) {
        // Depth runs along the camera's forward axis, not along the ray: a point 100 ahead and 100
        // to the side has depth 100. At a density of 0.64 that leaves exp(-1), about 0.37, of its
        // colour.
        const Fog& fog = visible_.fog;
        if (index < 0)
            colour = foggedColour(fog, colour, INFINITY);
        else if (visible_.polygons[static_cast<size_t>(index)].material.sky)
            colour = foggedSky(fog, colour);
        else
            colour = foggedColour(fog, colour, dot(hit.point - camera_.position, camera_.forward));
    }
    const float g = inverseGamma_;
    if (g == 1.0f) return colour;  // pow(x, 1) is x for every float
    return Vec3(std::pow(colour.x, g), std::pow(colour.y, g), std::pow(colour.z, g));
}

float Shader::levelOfDetail(const Polygon& polygon, const Vec3& sAxis, const Vec3& tAxis, const Vec3& point,
                            float ndcX, float ndcY) const {
    // The squared texels between this hit and where the ray one pixel over
    // meets the plane; a perspective ray need not be of unit length for that.
    const float reach = dot(polygon.point - camera_.position, polygon.normal);
    auto span = [&](float x, float y) {
        Ray r;
        float k = reach;
        if (camera_.orthographic) {
            r = camera_.primaryRay(x, y);
            k = dot(polygon.point - r.origin, polygon.normal);
        } else {
            const float a = x * camera_.rightScale, b = y * camera_.upScale;
            r.origin = camera_.position;
            r.direction = (camera_.forward + a * camera_.right) + b * camera_.up;
        }
        // A ray parallel to the plane, or meeting it behind the origin, has no usable distance;
        // the negated test also catches not-a-number. Infinity then wins the fmax below.
        const float distance = k / dot(r.direction, polygon.normal);
        if (!(distance > 0.0f) || !std::isfinite(distance)) return INFINITY;
        const Vec3 d = (r.origin + distance * r.direction) - point;
        const float ds = dot(d, sAxis), dt = dot(d, tAxis);
        return ds * ds + dt * dt;
    };
    // The next pixel to the right and the next row down, since device y falls as rows go down; the
    // larger stretch sets the level.
    const float rho2 = std::fmax(span(ndcX + pixelStepX_, ndcY), span(ndcX, ndcY - pixelStepY_));
    // A pixel of a texel or less reads level 0 whatever the exact value.
    if (!(rho2 > 1.0f)) return 0.0f;
    // Half the logarithm of the square is the logarithm of the length: a step of 4 texels has rho2
    // = 16 and gives level 2.
    return 0.5f * std::log2(rho2);
}

Vec3 Shader::surfaceLight(const Polygon& polygon, const HitInfo& hit) const {
    switch (lighting_) {
    case Lighting::baked:
        return bakedSurfaceLight(polygon, hit);
    case Lighting::full:
        // Liquids are drawn unlit, as in baked.
        if (!polygon.solid) return Vec3(1.0f, 1.0f, 1.0f);
        if (!fullCache_) return Vec3();
        // The index comes from the polygon's address, so the reference must point into
        // visible_.polygons, as traceRay's does; a copy would give a meaningless index.
        return lightFactorOfValue(fullCache_->valueAt(size_t(&polygon - visible_.polygons.data()), hit));
    case Lighting::traced:
        break;
    }
    return tracedSurfaceLight(polygon, hit);
}

// Falls back in steps: a model triangle with no stored light is treated as a level face, and a
// scene without baked lighting gives factor 1.
Vec3 Shader::bakedSurfaceLight(const Polygon& polygon, const HitInfo& hit) const {
    // A model's triangle carries its own light, as the game lights a model.
    if (polygon.modelTriangle >= 0 && visible_.modelLights &&
        size_t(polygon.modelTriangle) < visible_.modelLights->triangles.size())
        return blendedLight(visible_.modelLights->triangles[size_t(polygon.modelTriangle)], hit.point);
    // Liquids are drawn unlit, as the game draws them.
    if (!polygon.solid || !visible_.baked) return Vec3(1.0f, 1.0f, 1.0f);
    return bakedLight(*visible_.baked, polygon.lightmap, polygon.material, hit.point);
}

Vec3 Shader::tracedSurfaceLight(const Polygon& polygon, const HitInfo& hit) const {
    const bool facing = polygon.solid;
    // Liquids get neither the facing test nor ambient occlusion.
    const int aoRays = polygon.solid ? occlusionRays_ : 0;
    // The hit lies in the visible scene, but the lights and the scene handed over here are the
    // casters'. One value serves all three channels, so traced light has no colour.
    const float f =
        illumination(casters_.lights, hit.point, hit.normal, casters_, shadowRays_, aoRays, occlusionLength_, facing);
    return Vec3(f, f, f);
}

}  // namespace levelray
