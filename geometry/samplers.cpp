#include "geometry/samplers.h"

#include <cmath>
#include <memory>

#include "util/hash.h"

namespace levelray {

namespace {

// 32-bit linear congruential generator; bits 16..30 are the result.
constexpr uint32_t kInitialRandomState = 1u;
thread_local uint32_t randomState = kInitialRandomState;

constexpr uint32_t stepped(uint32_t state) { return state * 1103515245u + 12345u; }
constexpr int drawOf(uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFFu); }

}  // namespace

int randomInt() {
    randomState = stepped(randomState);
    return drawOf(randomState);
}

void resetRandom() { randomState = kInitialRandomState; }

void seedRandomForPixel(uint64_t index) {
    // Neighbouring indices get unrelated states. Any 32-bit state, 0
    // included, starts a full-period sequence.
    randomState = static_cast<uint32_t>(util::mix64(index) >> 32);
}

RandomScope::RandomScope(uint64_t index) : saved_(randomState) { seedRandomForPixel(index); }

RandomScope::~RandomScope() { randomState = saved_; }

RingSampler::RingSampler(const Vec3& center_, const Vec3& axis, float size) : center(center_) {
    tangent = cross(axis, Vec3(0.0f, 0.0f, 1.0f));
    // A nearly vertical axis: the vertical reference would give a vanishing tangent.
    if (lengthSquared(tangent) < 0.00001f) tangent = cross(axis, Vec3(0.0f, 1.0f, 0.0f));
    bitangent = cross(axis, tangent);
    scale = std::sqrt(size);
}

Vec3 RingSampler::pointAt(float u) const {
    const float phi = turnFromUnit(u);
    const float s = std::sin(phi);
    const float c = std::cos(phi);
    return pointFrom(s, c);
}

Vec3 RingSampler::pointFrom(float s, float c) const {
    const float m = scale;
    return Vec3((center.x + s * bitangent.x * m) + c * tangent.x * m,
                (center.y + s * bitangent.y * m) + c * tangent.y * m,
                (center.z + s * bitangent.z * m) + c * tangent.z * m);
}

Vec3 RingSampler::next() const {
    const SinCos& turn = drawTables().turn[randomInt()];
    return pointFrom(turn.s, turn.c);
}

namespace {

// The polar angle's sine and cosine, as hemisphereDirectionAt computes them.
SinCos heightAt(float uHeight) {
    const float c = (2.0f - uHeight) - 1.0f;
    const float theta = std::acos(c);
    return SinCos{std::sin(theta), std::cos(theta)};
}

std::unique_ptr<DrawTables> fillDrawTables() {
    auto tables = std::make_unique<DrawTables>();
    for (int r = 0; r <= kRandomMax; ++r) {
        const float phi = turnFromUnit(unitFromDraw(r));
        tables->turn[r] = SinCos{std::sin(phi), std::cos(phi)};
        tables->height[r] = heightAt(unitFromDraw(r));
    }
    return tables;
}

}  // namespace

const DrawTables& drawTables() {
    static const std::unique_ptr<DrawTables> tables = fillDrawTables();
    return *tables;
}

Vec3 hemisphereDirectionAt(float uTurn, float uHeight) {
    const float phi = turnFromUnit(uTurn);
    const SinCos h = heightAt(uHeight);
    return Vec3(std::cos(phi) * h.s, std::sin(phi) * h.s, h.c);
}

Vec3 nextHemisphereDirection() {
    const DrawTables& tables = drawTables();
    const SinCos& turn = tables.turn[randomInt()];
    const SinCos& height = tables.height[randomInt()];
    // The next direction's draws are known already: their table entries are
    // fetched while this direction's ray is traced.
    const uint32_t nextTurn = stepped(randomState);
    __builtin_prefetch(&tables.turn[drawOf(nextTurn)]);
    __builtin_prefetch(&tables.height[drawOf(stepped(nextTurn))]);
    return Vec3(turn.c * height.s, turn.s * height.s, height.c);
}

}  // namespace levelray
