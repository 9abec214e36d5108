#include "level/texture.h"
#include "render/tracer.h"

// Temporary stand-ins until shading lands.
Vec3 Tracer::traceRay(const Scene&, const Scene&, const Camera&, float, float) const { return {}; }
std::vector<Vec3> Light::shadowSamples(const Vec3&, int) const { return {}; }
bool SpotLight::illuminates(const Vec3&) const { return false; }
float LightSet::illumination(const Vec3&, const Vec3&, const Scene&, int, int, int, bool) const { return 0.0f; }
float LightSet::pointLightSum(const Scene&, const Vec3&, const Vec3&, int, bool) const { return 0.0f; }
float LightSet::spotLightSum(const Scene&, const Vec3&, const Vec3&, int, bool) const { return 0.0f; }
