#include "render/baked.h"

namespace levelray {

namespace {

// A lightmap level as a factor of the texel: limited to 255, 127.5 leaves it as it is.
float lightFactor(float level) { return min(level, 255.0f) / 127.5f; }

}  // namespace

Vec3 bakedLight(const BakedLighting& lighting, const FaceLightmap& map, const Material& material, const Vec3& point) {
    if (lighting.mono.empty()) return Vec3(1.0f, 1.0f, 1.0f);
    if (!map.present()) return Vec3(0.0f, 0.0f, 0.0f);
    const std::pair<float, float> uv = material.textureCoordinates(point);
    const Vec3 level = lightmapLevel(lighting, map, uv.first, uv.second);
    return Vec3(lightFactor(level.x), lightFactor(level.y), lightFactor(level.z));
}

}  // namespace levelray
