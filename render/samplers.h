#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vec3.h"

// Per-thread pseudo-random source. Every thread starts from the same fixed
// state and nothing ever seeds it, so a render is reproducible per thread and
// drawing needs no lock.
constexpr int kRandomMax = 32767;

// Next integer of the calling thread's sequence, uniform over 0..32767.
int randomInt();
// Puts the calling thread's sequence back to its initial state (for tests).
void resetRandom();

// u in [0, 1] for a draw r, both ends included.
inline float unitFromDraw(int r) { return static_cast<float>(r) / 32767.0f; }
// A full turn is 6.283 here, not 2*pi.
inline float turnFromUnit(float u) { return u * 6.283f + 0.0f; }

// Points on a ring around `center`, perpendicular to a unit axis, at sqrt(size)
// times the tangent's length. The tangent is not normalised: its length is the
// sine of the angle between the axis and the reference direction.
struct RingSampler {
    Vec3 center;
    Vec3 tangent;
    Vec3 bitangent;
    float scale = 0.0f;

    RingSampler(const Vec3& center, const Vec3& axis, float size);

    // The point for a draw mapped to u.
    Vec3 pointAt(float u) const;
    // Draws one point from the calling thread's sequence.
    Vec3 next() const { return pointAt(unitFromDraw(randomInt())); }
};

// The unit direction over the upper hemisphere (z >= 0) for the turn draw
// uTurn and the height draw uHeight.
Vec3 hemisphereDirectionAt(float uTurn, float uHeight);
// Draws one direction: the turn first, then the height.
Vec3 nextHemisphereDirection();

// List forms. Element count-1 receives the first draws and element 0 the last,
// so a consumer visiting from the last element to the first sees the draw
// order; the shading draws sample by sample in that order instead of building
// lists. A negative count gives an empty list.
std::vector<Vec3> ringSamples(const Vec3& center, const Vec3& axis, int count, float size);
std::vector<Vec3> hemisphereDirections(int count);
