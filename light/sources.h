// The light records of a level, and the falloff of a light with its inverse, the reach.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "light/leaf_visibility.h"
#include "geometry/vec3.h"

namespace levelray {

// The light entities and worldspawn light keys of a level, read as its light
// compiler reads them: what the full lighting computes its light from.

// Distance falloff of a light, the compiler's `delay` values.
enum class Falloff : int32_t { linear = 0, inverse = 1, inverseSquare = 2, none = 3, localMinlight = 4, inverseSquareOffset = 5 };

struct LightSource {
    Vec3 origin;
    float light = 300.0f;  // L, negative for a light that darkens
    float wait = 1.0f;     // already 1 where the key is 0 or less
    Falloff falloff = Falloff::linear;
    float falloffDistance = 0.0f;     // `_falloff`: a linear light reaching this far; 0: none
    Vec3 colour{255.0f, 255.0f, 255.0f};  // 0-255 per channel
    float angleScale = -1.0f;         // below 0: the worldspawn's
    float styleScale = 1.0f;          // 0 for a style that starts off
    // Spotlight: the unit axis it shines along and the cosines of its half angles.
    bool spot = false;
    Vec3 axis;
    float outerCos = 0.0f;
    float innerCos = 2.0f;  // above 1: a hard edge
    float deviance = 0.0f;  // area light of this half size; 0: a point
    int32_t samples = 16;
    int32_t dirt = -1;  // 1 on, 0 off, -1: the worldspawn's
    // A sun in the direction of travel `axis` instead of a light at the origin.
    bool sun = false;
    // Template of lights on the faces of the textures of this name (its id
    // in LevelLights::textureNameIds): gives no light itself. -1: none.
    int32_t surfaceName = -1;
    float surfaceOffset = 2.0f;
    bool surfaceSpot = false;
    // A template aimed by `mangle` or `target`: its copies are spotlights along `axis`.
    bool surfaceAimed = false;
    // Under the worldspawn's `_surflight_radiosity`: the minimum light of
    // the faces the template's emitters stand on, times its light.
    float surfaceMinlightScale = 1.0f;
    int32_t style = 0;  // the light style; 0 the steady light
};

// One sun: parallel light from every point along `towardSun` that meets a sky face.
struct SunSource {
    Vec3 towardSun;  // unit
    Vec3 colour;     // brightness times colour / 255, per channel
    float penumbra = 0.0f;  // degrees of jitter
    bool dirt = false;
    float angleScale = 0.5f;
    bool dome = false;  // one of the suns of a dome
};

// A brush entity's own light keys, which the compiler applies to its faces
// alone: `_minlight` (its faces raised to the larger of it and the world's)
// and `_dirt -1` (no occlusion on them).
struct ModelLight {
    Vec3 minlight;  // per channel, 0-255
    bool noDirt = false;
};

struct LevelLights {
    std::vector<LightSource> lights;
    std::vector<SunSource> suns;  // the sunlight, its dome and the `_sun` lights
    float scaleDistance = 1.0f;   // `_dist`
    float angleScale = 0.5f;
    Vec3 minlight;                // per channel, 0-255
    bool minlightDirt = false;
    float maxlight = 0.0f;        // 0: none
    float range = 0.5f;
    float gamma = 1.0f;
    // Occlusion.
    bool dirt = false;
    float dirtDepth = 128.0f;
    float dirtScale = 1.0f;
    float dirtGain = 1.0f;
    float dirtAngle = 88.0f;
    // Bounced light.
    float bounce = 0.0f;
    float bounceScale = 1.0f;
    float bounceColourScale = 0.0f;
    bool bounceStyled = false;  // lights of a style other than 0 bounce too
    // `_surflight_radiosity 1`: a surface template makes one emitter per face
    // rather than copies, `_surflightscale` times its light.
    bool surfaceRadiosity = false;
    float surfaceLightScale = 1.0f;
    float surfaceMinlightScale = 1.0f;  // the templates' default
    // Which leaves may see which: lights are not tested where they cannot be seen.
    std::shared_ptr<const LeafVisibility> visibility;
    // The texture names, by directory index, the `_surface` templates were
    // resolved with: kept for reading the lights again with other world keys.
    std::vector<std::string> textureNames;
    // Per directory index, the id of its texture's name in either case
    // (numbered as they first appear), -1 for none: what a template names.
    std::vector<int32_t> textureNameIds;
    // The brush entities with light keys of their own, by a polygon's lightModel.
    std::vector<ModelLight> models;

    // The row of a polygon's lightModel; null for the world's faces.
    const ModelLight* model(int32_t row) const {
        return row >= 0 && size_t(row) < models.size() ? &models[size_t(row)] : nullptr;
    }
};

// A light as the shading evaluates it, set up once per render.
struct PreparedLight {
    Vec3 origin;
    Vec3 colour;        // C / 255 times the style's scale
    float light = 0.0f;
    float scaledWait = 1.0f;  // s * w
    Falloff falloff = Falloff::linear;
    float falloffDistance = 0.0f;
    float angleScale = 0.5f;
    bool spot = false;
    Vec3 axis;
    float outerCos = 0.0f;
    float innerCos = 2.0f;
    float deviance = 0.0f;
    float copies = 1.0f;   // the value of the whole jittered group, in copies of one
    bool dirt = false;
    bool bounce = false;   // re-emitted light: cosine at the emitter, over max(d, 128)^2
    // A face's emitter: 0.5 + 0.5 cos about `axis`, the face's normal, and nothing behind it.
    bool emitter = false;
    float nearest = 0.1f;  // nearer than this counts as this far
    float reach = std::numeric_limits<float>::infinity();  // beyond it the light gives (almost) nothing
    int32_t leaf = -1;  // the visibility leaf of its origin; -1: not known, seen from anywhere
};

// The distance falloff F(d) of a light at distance d, before its angle
// term, its cone and its shadow.
float falloffValue(const PreparedLight& light, float d);
// Its inverse: the distance beyond which the light's unshadowed value stays
// below `cutoff` in every channel.
float lightReach(const PreparedLight& light, float cutoff);

}  // namespace levelray
