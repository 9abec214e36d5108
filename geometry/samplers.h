#pragma once

#include <cstdint>

#include "geometry/vec3.h"

namespace levelray {

// Per-thread pseudo-random source, so drawing needs no lock. The pixel task
// sets the state from the pixel's index before each pixel: a pixel's draws
// then depend on that pixel alone, never on which thread traces it or what
// that thread traced before.
constexpr int kRandomMax = 32767;

// Next integer of the calling thread's sequence, uniform over 0..32767.
int randomInt();
// Puts the calling thread's sequence back to its initial state (for tests).
void resetRandom();
// Starts the calling thread's sequence at the state of pixel `index`.
void seedRandomForPixel(uint64_t index);

// Draws of a thread's own sequence, started at `index`, for work that a pixel
// asks for but that must come out the same whichever pixel asks first; the
// pixel's sequence carries on afterwards as if nothing had been drawn.
class RandomScope {
public:
    explicit RandomScope(uint64_t index);
    ~RandomScope();
    RandomScope(const RandomScope&) = delete;
    RandomScope& operator=(const RandomScope&) = delete;

private:
    uint32_t saved_;
};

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
    // The point at the turn whose sine is s and cosine c.
    Vec3 pointFrom(float s, float c) const;
    // Draws one point from the calling thread's sequence.
    Vec3 next() const;
};

// The unit direction over the upper hemisphere (z >= 0) for the turn draw
// uTurn and the height draw uHeight.
Vec3 hemisphereDirectionAt(float uTurn, float uHeight);
// Draws one direction: the turn first, then the height.
Vec3 nextHemisphereDirection();

// A draw takes one of only 32768 values, so the sines and cosines the
// samplers need are tabled per draw, filled once by the very calls of
// pointAt and hemisphereDirectionAt: the bits are those of the calls.
struct SinCos {
    float s = 0.0f;
    float c = 0.0f;
};
struct DrawTables {
    SinCos turn[kRandomMax + 1];    // sin and cos of turnFromUnit(unitFromDraw(r))
    SinCos height[kRandomMax + 1];  // sin and cos of acos((2 - u) - 1), u = unitFromDraw(r)
};
// Filled on first use; safe to call from any thread.
const DrawTables& drawTables();

}  // namespace levelray
