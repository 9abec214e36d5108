#include "light/full_light.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/baked_light.h"
#include "light/bounce.h"
#include "light/dirt.h"
#include "light/sampling.h"

namespace levelray {

namespace {

// The minimum light of a point: the world's, or the larger of it and its brush entity's.
Vec3 minimumLight(const LevelLights& level, const ModelLight* model) {
    if (!model) return level.minlight;
    const Vec3& a = level.minlight;
    const Vec3& b = model->minlight;
    return Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// The occlusion factor the minimum light takes, traced only where it darkens one.
float minlightDirt(const FullLighting& lighting, Dirt& dirt, const ModelLight* model) {
    const LevelLights& level = *lighting.level;
    return level.minlightDirt && maxChannel(minimumLight(level, model)) > 0.0f ? dirt.factor() : 1.0f;
}

// The occlusion of a point, none on the faces of a brush entity with `_dirt -1`.
Dirt dirtAt(const LevelLights& level, const Scene& casterScene, const Vec3& point, const Vec3& normal, int rays,
            const ModelLight* model) {
    if (model && model->noDirt) return Dirt(level, casterScene, 1.0f);
    return Dirt(level, casterScene, point, normal, rays);
}

}  // namespace

Vec3 finishFullLight(const FullLighting& lighting, const FullDirectLight& direct, const Vec3& point,
                     const Vec3& normal, float dirtFactor, const FaceKeys& face) {
    const LevelLights& level = *lighting.level;
    const Vec3& localMin = direct.localMin;
    Vec3 value = direct.positive + lighting.bounce.valueAt(point, normal);
    value = Vec3(std::max(value.x, localMin.x), std::max(value.y, localMin.y), std::max(value.z, localMin.z));
    if (face.minimum)
        value = Vec3(std::max(value.x, face.minimum->x), std::max(value.y, face.minimum->y),
                     std::max(value.z, face.minimum->z));
    Vec3 floor = minimumLight(level, face.model);
    if (level.minlightDirt && maxChannel(floor) > 0.0f) floor = floor * dirtFactor;
    value = Vec3(std::max(value.x, floor.x), std::max(value.y, floor.y), std::max(value.z, floor.z));
    value = value + direct.negative;
    value = Vec3(std::max(value.x, 0.0f), std::max(value.y, 0.0f), std::max(value.z, 0.0f));
    if (level.maxlight > 0.0f)
        value = Vec3(std::min(value.x, level.maxlight), std::min(value.y, level.maxlight),
                     std::min(value.z, level.maxlight));
    value = value * level.range;
    if (level.gamma > 0.0f && level.gamma != 1.0f) {
        const float g = 1.0f / level.gamma;
        auto curve = [g](float c) { return 255.0f * std::pow(c / 255.0f, g); };
        value = Vec3(curve(value.x), curve(value.y), curve(value.z));
    }
    // Light past the float range (a key of 1e38) is the brightest there is,
    // not the not-a-number its scaling would make of it.
    const auto finite = [](float c) { return std::min(c, std::numeric_limits<float>::max()); };
    value = Vec3(finite(value.x), finite(value.y), finite(value.z));
    const float top = maxChannel(value);
    if (top > 255.0f) value = value * (255.0f / top);
    // Not-a-number from a damaged key shows dark rather than anything at random.
    if (!isFinite(value)) value = Vec3();
    return value;
}

Vec3 fullLightValue(const FullLighting& lighting, const Scene& casterScene, const Vec3& point, const Vec3& normal,
                    const FullLightRays& rays, const FaceKeys& face) {
    Dirt dirt = dirtAt(*lighting.level, casterScene, point, normal, rays.occlusion, face.model);
    const FullDirectLight direct = directLight(lighting, casterScene, point, normal, rays, dirt, kPointBudget, nullptr);
    return finishFullLight(lighting, direct, point, normal, minlightDirt(lighting, dirt, face.model), face);
}

Vec3 fullLightValueWithDirt(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                            const Vec3& normal, const FullLightRays& rays, float dirtFactor, const FaceKeys& face) {
    Dirt dirt(*lighting.level, casterScene, face.model && face.model->noDirt ? 1.0f : dirtFactor);
    const FullDirectLight direct = directLight(lighting, casterScene, point, normal, rays, dirt, kPointBudget, nullptr);
    return finishFullLight(lighting, direct, point, normal, minlightDirt(lighting, dirt, face.model), face);
}

FullLightSample fullLightSample(const FullLighting& lighting, const Scene& casterScene, const Vec3& point,
                                const Vec3& normal, const FullLightRays& rays, const ModelLight* model) {
    const LevelLights& level = *lighting.level;
    Dirt dirt = dirtAt(level, casterScene, point, normal, rays.occlusion, model);
    FullLightSample out;
    // The occlusion first and always, so that the draws that follow never
    // depend on whether a light happened to need it.
    if (lighting.usesDirt) out.dirt = dirt.factor();
    PointRecord record;
    // A blocked share worth a few displayed steps of a white texel: fainter
    // shadows are blended, which no eye tells from their edge.
    record.significant = level.range > 0.0f ? kSignificantSteps / level.range : INFINITY;
    record.entries = &out.entries;
    out.direct = directLight(lighting, casterScene, point, normal, rays, dirt, kBlendedBudget, &record);
    out.shadows = record.hash;
    out.complete = record.complete;
    std::sort(out.entries.begin(), out.entries.end(),
              [](const FullLightEntry& a, const FullLightEntry& b) { return a.source < b.source; });
    return out;
}

Vec3 lightFactorOfValue(const Vec3& value) {
    auto f = [](float c) { return std::min(c * BakedLighting::normalStyleScale, 255.0f) / 127.5f; };
    return Vec3(f(value.x), f(value.y), f(value.z));
}

std::shared_ptr<const FullLighting> prepareFullRender(const Scene& scene, const Scene& casterScene,
                                                      const FullLightRays& rays) {
    auto out = std::make_shared<FullLighting>();
    prepareFullLighting(scene.levelLights, scene.polygons, scene.textures, *out, rays.shadows);
    if (out->level->bounce > 0.0f) addBounce(scene, casterScene, rays, *out);
    return out;
}

}  // namespace levelray
