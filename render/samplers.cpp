/*
 * Draws pseudo-random points on rings and directions over the upper hemisphere. A draw advances
 * the calling thread's one sequence, is mapped to 0..1 and then to an angle or a height. Adding,
 * dropping or reordering a draw therefore changes the samples that follow on that thread.
 */
#include "render/samplers.h"

#include <cmath>

#include "geometry/scene.h"

namespace {

// 32-bit linear congruential generator; bits 16..30 are the result.
constexpr uint32_t kInitialRandomState = 1u;
thread_local uint32_t randomState = kInitialRandomState;

}  // namespace

int randomInt() {
    // Unsigned overflow wraps modulo 2^32, which the generator relies on. From state 1 the next
    // state is 1103527590, whose bits 16..30 give 16838.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void resetRandom() { randomState = kInitialRandomState; }

RingSampler::RingSampler(const Vec3& center_, const Vec3& axis, float size) : center(center_) {
    tangent = cross(axis, Vec3(0.0f, 0.0f, 1.0f));
    // A nearly vertical axis: the vertical reference would give a vanishing tangent.
    if (lengthSquared(tangent) < 0.00001f) tangent = cross(axis, Vec3(0.0f, 1.0f, 0.0f));
    // With a unit axis this is as long as the tangent, so the points form a circle and not an
    // ellipse.
    bitangent = cross(axis, tangent);
    scale = std::sqrt(size);
}

Vec3 RingSampler::pointAt(float u) const {
    const float phi = turnFromUnit(u);
    const float s = std::sin(phi);
    const float c = std::cos(phi);
    const float m = scale;
    return Vec3((center.x + s * bitangent.x * m) + c * tangent.x * m,
                (center.y + s * bitangent.y * m) + c * tangent.y * m,
                (center.z + s * bitangent.z * m) + c * tangent.z * m);
}

Vec3 hemisphereDirectionAt(float uTurn, float uHeight) {
    const float phi = turnFromUnit(uTurn);
    // The height itself is uniform, which spreads directions evenly over the hemisphere's area:
    // uHeight 0 gives the pole, 0.5 gives z = 0.5 and 1 the horizon.
    const float c = (2.0f - uHeight) - 1.0f;
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    return Vec3(std::cos(phi) * s, std::sin(phi) * s, std::cos(theta));
}

Vec3 nextHemisphereDirection() {
    // Two statements fix the order of the draws; as arguments of one call their order would be
    // unspecified.
    const float uTurn = unitFromDraw(randomInt());
    const float uHeight = unitFromDraw(randomInt());
    return hemisphereDirectionAt(uTurn, uHeight);
}

std::vector<Vec3> ringSamples(const Vec3& center, const Vec3& axis, int count, float size) {
    std::vector<Vec3> samples(count > 0 ? static_cast<size_t>(count) : 0);
    const RingSampler ring(center, axis, size);
    for (size_t i = samples.size(); i-- > 0;) samples[i] = ring.next();
    return samples;
}

std::vector<Vec3> hemisphereDirections(int count) {
    std::vector<Vec3> directions(count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = directions.size(); i-- > 0;) directions[i] = nextHemisphereDirection();
    return directions;
}

std::vector<Vec3> Light::shadowSamples(const Vec3& axis, int count) const {
    return ringSamples(position, axis, count, size);
}
