/*
 * Turns a light entity's parsed keys into a point light, and builds a spotlight by aiming that
 * same point light at a target position.
 */
#include "level/entity_lights.h"

#include <cmath>

#include "level/entities.h"

namespace levelray {

Light pointLightFromEntity(const Entity& entity) {
    float level = entity.get(EntityKey::light).number;
    // A missing key reads as 0, so an explicit 0 also becomes 300.
    if (level == 0.0f) level = 300.0f;
    Light light;
    light.position = entity.get(EntityKey::origin).vector;
    light.intensity = level;
    light.falloff = 1.0f;
    light.range = level;
    light.size = 16.0f;
    return light;
}

SpotLight spotLightFromEntity(const Entity& entity, const Vec3& targetPosition) {
    SpotLight spot;
    static_cast<Light&>(spot) = pointLightFromEntity(entity);
    float cone = entity.get(EntityKey::angle).number;
    if (cone == 0.0f) cone = 40.0f;
    const Vec3 d = targetPosition - spot.position;
    const float len = length(d);
    spot.direction = Vec3(d.x / len, d.y / len, d.z / len);
    // Negated cosine of half the cone angle in degrees: the default 40 gives -cos(20), about
    // -0.94.
    spot.cutoff = -std::cos(((cone * 0.5f) * 3.1415f) / 180.0f);
    return spot;
}

}  // namespace levelray
