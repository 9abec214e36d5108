#include "level/texture.h"

// Temporary stand-ins until texture sampling lands.
std::pair<float, float> Material::textureCoordinates(const Vec3&) const { return {0.0f, 0.0f}; }
SurfaceSample Scene::sampleSurface(const Material& material, const Vec3&) const { return {material.tint, false}; }
SurfaceSample Scene::sampleSky(const Material&, const Ray&, const Camera&, int, int) const { return {{}, true}; }
