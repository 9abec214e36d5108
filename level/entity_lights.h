#pragma once

// The lights the traced lighting draws, from the level's light entities.

#include "geometry/lights.h"
#include "geometry/vec3.h"

namespace levelray {

struct Entity;

Light pointLightFromEntity(const Entity& entity);
// A light aimed at the position of its target.
SpotLight spotLightFromEntity(const Entity& entity, const Vec3& targetPosition);

}  // namespace levelray
