#include "render/fog_blend.h"

#include <cmath>

namespace levelray {

namespace {

float unit(float v) { return v < 1.0f ? (v > 0.0f ? v : 0.0f) : 1.0f; }

// mix(fog, colour, f): f = 1 keeps the colour, f = 0 gives the fog.
Vec3 mixed(const Vec3& fog, const Vec3& colour, float f) {
    const Vec3 c(unit(colour.x), unit(colour.y), unit(colour.z));
    return Vec3(fog.x + (c.x - fog.x) * f, fog.y + (c.y - fog.y) * f, fog.z + (c.z - fog.z) * f);
}

}  // namespace

Vec3 foggedColour(const Fog& fog, const Vec3& colour, float depth) {
    const float d = fog.density / 64.0f;
    const float f = std::isfinite(depth) ? std::exp(-(d * d) * (depth * depth)) : 0.0f;
    return mixed(fog.colour, colour, f);
}

Vec3 foggedSky(const Fog& fog, const Vec3& colour) {
    // The game fills and blends the sky with the fog colour as 8-bit values.
    auto byte = [](float v) { return std::round(unit(v) * 255.0f) / 255.0f; };
    const Vec3 c(byte(fog.colour.x), byte(fog.colour.y), byte(fog.colour.z));
    if (!(fog.sky < 1.0f)) return c;  // the layers are not drawn at all
    return mixed(c, colour, 1.0f - fog.sky);
}

}  // namespace levelray
