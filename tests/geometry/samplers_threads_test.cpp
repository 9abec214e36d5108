/*
 * Checks the random draws and what is built on them: points on a ring around an axis, directions
 * over the upper hemisphere, and tables holding a sine and cosine for each possible draw. The
 * draws come from a sequence kept per thread, so a test that draws calls resetRandom first, and
 * calls it again to replay the same values by another route. Lists are compared with repeated
 * single steps, and tables with direct computation. Where the arithmetic must be reproduced the
 * comparison is exact or by bits; where only the geometry matters it has a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "geometry/scene.h"
#include "geometry/samplers.h"
#include "tests/support/sample_lists.h"

namespace levelray {

namespace {

// memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would.
// Comparing bits is stricter than ==, since 0.0f and -0.0f differ.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Moves the calling thread's sequence on by n, so two calls in a row give consecutive stretches,
// not equal ones.
std::vector<int> drawSequence(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(randomInt());
    return out;
}

}  // namespace

TEST(Random, StaysInRangeAndCoversBothHalves) {
    resetRandom();
    int low = 0, high = 0;
    for (int i = 0; i < 20000; ++i) {
        const int r = randomInt();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandomMax);
        (r < 16384 ? low : high)++;
    }
    // 16384 splits 0..32767 into equal halves, so about 10000 of the 20000 draws belong on each
    // side.
    EXPECT_GT(low, 9000);
    EXPECT_GT(high, 9000);
}

TEST(Random, ResetRestartsTheSequence) {
    resetRandom();
    const std::vector<int> first = drawSequence(16);
    resetRandom();
    // The comparison itself draws 16 values, so the check after it sees draws 17 to 32.
    EXPECT_EQ(drawSequence(16), first);
    EXPECT_NE(first, drawSequence(16));  // the sequence moves on
}

TEST(Random, EveryThreadStartsFromTheSameState) {
    // Only the main thread resets. The new threads match its draws only if a fresh thread begins
    // in the very state that a reset restores.
    resetRandom();
    const std::vector<int> expected = drawSequence(32);
    std::vector<int> a, b;
    // Run the threads at the same time so that a shared state would interleave.
    std::thread ta([&] {
        for (int i = 0; i < 32; ++i) {
            a.push_back(randomInt());
            std::this_thread::yield();
        }
    });
    std::thread tb([&] {
        for (int i = 0; i < 32; ++i) {
            b.push_back(randomInt());
            std::this_thread::yield();
        }
    });
    // Both joins must come before the vectors are read, or the comparison would race with the
    // push_back calls.
    ta.join();
    tb.join();
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

TEST(RingSamples, BasisForHorizontalAndVerticalAxes) {
    // The bitangent is axis x tangent: (1, 0, 0) x (0, -1, 0) = (0, 0, -1).
    const RingSampler horizontal({0, 0, 0}, {1, 0, 0}, 16.0f);
    EXPECT_EQ(horizontal.tangent, Vec3(0, -1, 0));
    EXPECT_EQ(horizontal.bitangent, Vec3(0, 0, -1));
    EXPECT_EQ(horizontal.scale, 4.0f);

    // The horizontal tangent equals axis x (0, 0, 1). That product is zero for a vertical axis, so
    // this case shows that a usable basis still results.
    const RingSampler vertical({0, 0, 0}, {0, 0, 1}, 16.0f);
    EXPECT_EQ(vertical.tangent, Vec3(-1, 0, 0));
    EXPECT_EQ(vertical.bitangent, Vec3(0, -1, 0));
}

TEST(RingSamples, PointsLieOnTheRingInThePerpendicularPlane) {
    const Vec3 center(5, 6, 7);
    struct Case {
        Vec3 axis;
        float radius;
    };
    // h * h + h * h = 1, so the slanted axis has unit length too.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, 4.0f},
        {{0, 0, 1}, 4.0f},
        {{0, 0, -1}, 4.0f},
        {{h, 0, h}, 4.0f * 0.70710677f},  // the tangent is only sin 45 degrees long
    };
    resetRandom();
    for (const Case& c : cases) {
        const std::vector<Vec3> points = ringSamples(center, c.axis, 64, 16.0f);
        ASSERT_EQ(points.size(), 64u);
        for (const Vec3& p : points) {
            EXPECT_NEAR(length(p - center), c.radius, 1e-4f);
            EXPECT_NEAR(dot(p - center, c.axis), 0.0f, 1e-4f);
        }
    }
    // Exact plane for the axis-aligned cases: the zero components add nothing.
    for (const Vec3& p : ringSamples(center, {1, 0, 0}, 16, 16.0f)) EXPECT_EQ(p.x, 5.0f);
    for (const Vec3& p : ringSamples(center, {0, 0, 1}, 16, 16.0f)) EXPECT_EQ(p.z, 7.0f);
}

TEST(RingSamples, DrawEndsStartOnTheTangent) {
    const RingSampler ring({1, 2, 3}, {1, 0, 0}, 16.0f);
    // phi = 0: cos 1, sin 0, so the point is centre + T * m.
    EXPECT_EQ(ring.pointAt(unitFromDraw(0)), Vec3(1, -2, 3));
    // phi = 6.283 lies just short of a full turn.
    const Vec3 end = ring.pointAt(unitFromDraw(kRandomMax));
    // sin 6.283 is about -0.000185307 and the bitangent points along -z, so the two signs cancel
    // and z ends slightly above 3.
    EXPECT_NEAR(end.y, -2.0f, 1e-5f);
    EXPECT_NEAR(end.z, 3.0f + 4.0f * 0.000185307f, 1e-5f);
}

TEST(RingSamples, LastElementGetsTheFirstDraw) {
    const Vec3 center(0, 0, 0), axis(0, 1, 0);
    resetRandom();
    const std::vector<Vec3> list = ringSamples(center, axis, 5, 16.0f);
    resetRandom();
    const RingSampler ring(center, axis, 16.0f);
    // The list is filled from the back: element 4 holds the first draw and element 0 the fifth.
    // Testing i before lowering it lets the unsigned index stop after 0.
    for (size_t i = list.size(); i-- > 0;) EXPECT_EQ(list[i], ring.next()) << "element " << i;
}

TEST(RingSamples, ZeroOrNegativeCountDrawsNothing) {
    resetRandom();
    EXPECT_TRUE(ringSamples({0, 0, 0}, {1, 0, 0}, 0, 16.0f).empty());
    EXPECT_TRUE(ringSamples({0, 0, 0}, {1, 0, 0}, -3, 16.0f).empty());
    EXPECT_TRUE(hemisphereDirections(0).empty());
    EXPECT_TRUE(hemisphereDirections(-3).empty());
    // If the four calls above drew nothing, this is the first value after a reset, which the next
    // two lines draw again to compare.
    const int next = randomInt();
    resetRandom();
    EXPECT_EQ(randomInt(), next);
}

TEST(HemisphereDirections, UnitLengthAndUpperHalf) {
    resetRandom();
    const std::vector<Vec3> dirs = hemisphereDirections(4000);
    ASSERT_EQ(dirs.size(), 4000u);
    // The mean of 4000 uniform heights has a standard deviation of about 0.0046, so a tolerance of
    // 0.03 is more than six of them.
    float sumZ = 0.0f;
    for (const Vec3& d : dirs) {
        EXPECT_GE(d.z, 0.0f);
        EXPECT_NEAR(length(d), 1.0f, 1e-6f);
        sumZ += d.z;
    }
    // Uniform over the hemisphere: the mean height is 1/2.
    EXPECT_NEAR(sumZ / 4000.0f, 0.5f, 0.03f);
}

TEST(HemisphereDirections, DrawEnds) {
    // r = 0 twice: phi 0 and c = 1, straight up.
    EXPECT_EQ(hemisphereDirectionAt(unitFromDraw(0), unitFromDraw(0)), Vec3(0, 0, 1));
    // r = 32767 twice: phi 6.283 and c = 0, in the horizontal plane.
    const Vec3 flat = hemisphereDirectionAt(unitFromDraw(kRandomMax), unitFromDraw(kRandomMax));
    // At height 0 the sine of the polar angle is 1, so x and y are simply cos 6.283 and sin 6.283.
    EXPECT_NEAR(flat.x, 1.0f, 1e-6f);
    EXPECT_NEAR(flat.y, -0.000185307f, 1e-7f);
    EXPECT_NEAR(flat.z, 0.0f, 1e-7f);
}

TEST(HemisphereDirections, LastElementGetsTheFirstDraws) {
    resetRandom();
    const std::vector<Vec3> list = hemisphereDirections(6);
    resetRandom();
    for (size_t i = list.size(); i-- > 0;) EXPECT_EQ(list[i], nextHemisphereDirection()) << "element " << i;
    // Each direction takes the turn first, then the height.
    resetRandom();
    // Two statements fix the order of the draws; as arguments of one call they could be evaluated
    // in either order.
    const float uTurn = unitFromDraw(randomInt());
    const float uHeight = unitFromDraw(randomInt());
    EXPECT_EQ(list[5], hemisphereDirectionAt(uTurn, uHeight));
}

TEST(DrawTables, HoldTheBitsOfTheLibraryCallsForEveryDraw) {
    // The sine and cosine of one angle may be fused into one sincos call;
    // the tables must match that and separate calls alike.
    const DrawTables& tables = drawTables();
    const RingSampler ring(Vec3(10, -20, 30), normalized(Vec3(1, 2, 3)), 16.0f);
    for (int r = 0; r <= kRandomMax; ++r) {
        const float u = unitFromDraw(r);
        // Each read of a volatile is a separate load, so the compiler cannot take the two
        // arguments below as equal and merge the calls. The plain phi leaves it free to do so.
        volatile float apart = turnFromUnit(u);
        const float phi = turnFromUnit(u);
        const float fusedSin = std::sin(phi), fusedCos = std::cos(phi);
        ASSERT_EQ(bitsOf(tables.turn[r].s), bitsOf(std::sin(static_cast<float>(apart)))) << r;
        ASSERT_EQ(bitsOf(tables.turn[r].c), bitsOf(std::cos(static_cast<float>(apart)))) << r;
        ASSERT_EQ(bitsOf(tables.turn[r].s), bitsOf(fusedSin)) << r;
        ASSERT_EQ(bitsOf(tables.turn[r].c), bitsOf(fusedCos)) << r;
        // The grouping (2 - u) - 1 matters: it can round differently from 1 - u, and the results
        // are compared by bits.
        volatile float theta = std::acos((2.0f - u) - 1.0f);
        ASSERT_EQ(bitsOf(tables.height[r].s), bitsOf(std::sin(static_cast<float>(theta)))) << r;
        ASSERT_EQ(bitsOf(tables.height[r].c), bitsOf(std::cos(static_cast<float>(theta)))) << r;

        const Vec3 a = ring.pointAt(u), b = ring.pointFrom(tables.turn[r].s, tables.turn[r].c);
        ASSERT_EQ(bitsOf(a.x), bitsOf(b.x)) << r;
        ASSERT_EQ(bitsOf(a.y), bitsOf(b.y)) << r;
        ASSERT_EQ(bitsOf(a.z), bitsOf(b.z)) << r;
    }
    // Directions drawn through the tables against the direct computation.
    for (int r : {0, 1, 2, 16383, 16384, 32766, 32767}) {
        // A step of 7 keeps this to 4682 heights for each turn and still ends on the last draw,
        // since 7 * 4681 = 32767.
        for (int h = 0; h <= kRandomMax; h += 7) {
            const Vec3 direct = hemisphereDirectionAt(unitFromDraw(r), unitFromDraw(h));
            const SinCos& turn = tables.turn[r];
            const SinCos& height = tables.height[h];
            const Vec3 tabled(turn.c * height.s, turn.s * height.s, height.c);
            ASSERT_EQ(bitsOf(direct.x), bitsOf(tabled.x)) << r << " " << h;
            ASSERT_EQ(bitsOf(direct.y), bitsOf(tabled.y)) << r << " " << h;
            ASSERT_EQ(bitsOf(direct.z), bitsOf(tabled.z)) << r << " " << h;
        }
    }
}

}  // namespace levelray
