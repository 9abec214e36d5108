/*
 * These tests check the light arriving at a point, first through the light sums and illumination()
 * and then through whole rays traced by Shader. Most expected values are compared for exact
 * equality, so they spell out the arithmetic with the same operations in the same order. Shadow
 * and occlusion samples come from a random sequence kept per thread; tests reset it before a call
 * and look at the next draw afterwards to learn whether, or how much, the call drew. A reference
 * version built on sample lists pins down both the values and the number of draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/render_fixtures.h"
#include "geometry/bvh.h"
#include "geometry/samplers.h"
#include "render/shading.h"
#include "render/shader.h"
#include "tests/support/sample_lists.h"

namespace levelray {

using fixtures::forwardCamera;
using fixtures::inwardBox;
using fixtures::tinted;
using fixtures::unlit;
using fixtures::pointLight;
using fixtures::quad;
using fixtures::spotLight;

namespace {

// In most tests this is the lit point and kUp its surface normal, so a light at (0, 0, 100) stands
// straight above it, 100 units away.
const Vec3 kOrigin(0, 0, 0);
const Vec3 kUp(0, 0, 1);

// True when nothing was drawn from the calling thread's sequence since the reset.
bool nothingDrawnSinceReset() {
    // If nothing was drawn, this is the first number of the sequence and equals the first one
    // after a fresh reset. The check itself leaves one number drawn, so the caller must reset
    // again before the next check.
    const int next = randomInt();
    resetRandom();
    return randomInt() == next;
}

// (1 * 0.5 + 0.5) * ((300 - 100) / 255), the light straight along the normal.
float fullLightAt100() { return ((1.0f * 0.5f + 0.5f) * ((300.0f - 100.0f * 1.0f) / 255.0f)) * (1.0f / 1.0f); }



// A wall 10 units ahead of forwardCamera(), facing it.
Polygon wallAhead(bool solid, const Material& m) { return quad({10, 0, 0}, {0, 0, 50}, {0, 50, 0}, solid, m); }

}  // namespace

TEST(PointLightSum, LightAlongTheNormal) {
    Scene empty;
    LightSet lights;
    lights.pointLights.push_back(pointLight({0, 0, 100}));
    const float value = pointLightSum(lights, empty, kOrigin, kUp, 0, true);
    // With zero shadow rays a single ray goes to the light's centre, so the result is exact: 1 *
    // 200 / 255 = 0.784.
    EXPECT_EQ(value, fullLightAt100());
    EXPECT_NEAR(value, 0.7843f, 1e-4f);
    // The numbers are shadow rays, occlusion rays and the reach of an occlusion ray; with no
    // occlusion rays the reach of 16 has no effect.
    EXPECT_EQ(illumination(lights, kOrigin, kUp, empty, 0, 0, 16, true), value);

    LightSet spots;
    // Aimed straight at the point, a spot light has to give just what a point light does, with no
    // extra weight from the cone.
    spots.spotLights.push_back(spotLight({0, 0, 100}, kOrigin));
    EXPECT_EQ(spotLightSum(spots, empty, kOrigin, kUp, 0, true), value);
    EXPECT_EQ(illumination(spots, kOrigin, kUp, empty, 0, 0, 16, true), value);
}

TEST(PointLightSum, ReachesOnlyPointsStrictlyInsideTheRange) {
    Scene empty;
    // The light is exactly 100 units away, so a range of 100 must leave the point dark and 100.01
    // must light it.
    for (float range : {100.0f, 99.0f, 100.01f}) {
        Light light = pointLight({0, 0, 100});
        light.range = range;
        SpotLight spot = spotLight({0, 0, 100}, kOrigin);
        spot.range = range;
        LightSet lights;
        lights.pointLights.push_back(light);
        lights.spotLights.push_back(spot);
        const float expected = range > 100.0f ? fullLightAt100() : 0.0f;
        resetRandom();
        // Six shadow rays end at random places around the light, so only the sign of this sum is
        // compared; the spot light uses none and is compared exactly.
        EXPECT_EQ(pointLightSum(lights, empty, kOrigin, kUp, 6, true) > 0.0f, expected > 0.0f) << range;
        EXPECT_EQ(spotLightSum(lights, empty, kOrigin, kUp, 0, true), expected) << range;
        EXPECT_EQ(spot.illuminates(kOrigin), range > 100.0f) << range;
        // In range, the six shadow rays do draw, so the sequence is checked only for the ranges
        // that miss the point.
        if (range <= 100.0f) {
            EXPECT_TRUE(nothingDrawnSinceReset()) << "out of range, yet samples were drawn";
        }
    }
}

TEST(PointLightSum, FalloffIsNotClamped) {
    // 400 units from a light of intensity 300 whose range is larger: it subtracts light.
    Scene empty;
    LightSet lights;
    Light light = pointLight({0, 0, 400});
    // The range must exceed 400, or the light would be dropped before its falloff is applied.
    light.range = 1000.0f;
    lights.pointLights.push_back(light);
    EXPECT_EQ(pointLightSum(lights, empty, kOrigin, kUp, 0, true),
              ((1.0f * 0.5f + 0.5f) * ((300.0f - 400.0f * 1.0f) / 255.0f)) * 1.0f);
    // The sum is (300 - 400) / 255 = -0.39; only illumination() limits it, here to 0.
    EXPECT_EQ(illumination(lights, kOrigin, kUp, empty, 0, 0, 16, true), 0.0f);  // the floor of the clamp
}

TEST(PointLightSum, FacingTestDropsLightsBehindTheSurface) {
    Scene empty;
    LightSet lights;
    lights.pointLights.push_back(pointLight({0, 0, -100}));
    lights.spotLights.push_back(spotLight({0, 0, -100}, kOrigin));
    resetRandom();
    // Eight shadow rays are asked for so that a facing test done after the sampling would show up
    // as drawn numbers.
    EXPECT_EQ(pointLightSum(lights, empty, kOrigin, kUp, 8, true), 0.0f);
    EXPECT_EQ(spotLightSum(lights, empty, kOrigin, kUp, 8, true), 0.0f);
    EXPECT_TRUE(nothingDrawnSinceReset()) << "a light behind the surface drew samples";
    // Without the facing test the wrap-around weight keeps half the light.
    const float half = ((0.0f * 0.5f + 0.5f) * ((300.0f - 100.0f * 1.0f) / 255.0f)) * 1.0f;
    EXPECT_EQ(pointLightSum(lights, empty, kOrigin, kUp, 0, false), half);
    EXPECT_EQ(spotLightSum(lights, empty, kOrigin, kUp, 0, false), half);
}

TEST(SpotLight, LightsOnlyInsideItsCone) {
    const SpotLight down = spotLight({0, 0, 100}, kOrigin);
    EXPECT_TRUE(down.illuminates(kOrigin));
    EXPECT_TRUE(down.illuminates({30, 0, 0}));   // 16.7 degrees off the axis, inside 20
    EXPECT_FALSE(down.illuminates({40, 0, 0}));  // 21.8 degrees off the axis
    // Aimed along +x, this light has the point 90 degrees off its axis, well outside the cone.
    const SpotLight sideways = spotLight({0, 0, 100}, {100, 0, 100});
    Scene empty;
    LightSet lights;
    lights.spotLights.push_back(sideways);
    resetRandom();
    EXPECT_FALSE(sideways.illuminates(kOrigin));
    EXPECT_EQ(spotLightSum(lights, empty, kOrigin, kUp, 8, true), 0.0f);
    EXPECT_TRUE(nothingDrawnSinceReset());
}

TEST(PointLightSum, OccluderCastsAHardShadowWithoutShadowRays) {
    Scene scene;
    // The front of a quad is the cross product of its two half-edges in the order given: (0, 5, 0)
    // x (5, 0, 0) points along -z.
    scene.polygons.push_back(quad({0, 0, 50}, {0, 5, 0}, {5, 0, 0}));  // faces down, towards the point
    LightSet lights;
    lights.pointLights.push_back(pointLight({0, 0, 100}));
    EXPECT_EQ(pointLightSum(lights, scene, kOrigin, kUp, 0, true), 0.0f);
    // Seen from behind, the same square lets the light through.
    scene.polygons[0] = quad({0, 0, 50}, {5, 0, 0}, {0, 5, 0});
    // Swapping the half-edges turns the front upwards. A ray is stopped only by a front face, so
    // the light arrives whole.
    EXPECT_EQ(pointLightSum(lights, scene, kOrigin, kUp, 0, true), fullLightAt100());
}

TEST(PointLightSum, NegativeShadowRaysCountAsZero) {
    Scene empty;
    LightSet lights;
    lights.pointLights.push_back(pointLight({0, 0, 100}));
    lights.spotLights.push_back(spotLight({0, 0, 100}, kOrigin));
    resetRandom();
    // A negative count must leave just the ray to the centre, and the divisor must stay 1.
    EXPECT_EQ(pointLightSum(lights, empty, kOrigin, kUp, -5, true), fullLightAt100());
    EXPECT_EQ(spotLightSum(lights, empty, kOrigin, kUp, -5, true), fullLightAt100());
    EXPECT_TRUE(nothingDrawnSinceReset());
}

TEST(Illumination, ClampsTheSummedLight) {
    Scene empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN ends at the ceiling and not at the floor, which ties the clamp to its order: the minimum
    // with 2 is taken first, then the maximum with 0.
    const struct {
        float ambient;
        float expected;
    } cases[] = {{0.5f, 0.5f}, {2.0f, 2.0f}, {5.0f, 2.0f}, {nan, 2.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        LightSet lights;
        lights.ambient = c.ambient;
        EXPECT_EQ(illumination(lights, kOrigin, kUp, empty, 0, 0, 16, true), c.expected) << c.ambient;
    }
    // Ambient and lights add up before the ceiling.
    LightSet lights;
    // 1.9 + 0.78 = 2.68 is cut to 2; limiting each part on its own would give 2.68.
    lights.ambient = 1.9f;
    lights.pointLights.push_back(pointLight({0, 0, 100}));
    EXPECT_EQ(illumination(lights, kOrigin, kUp, empty, 0, 0, 16, true), 2.0f);
}

TEST(Illumination, EveryOcclusionRayBlockedRemovesAmbientToo) {
    Scene box;
    box.polygons = inwardBox(kOrigin, 10.0f);
    LightSet lights;
    lights.ambient = 1.0f;
    // All 16 rays reach a wall, so the factor is 1 - 16/16 = 0. It scales the whole sum, ambient
    // included.
    EXPECT_EQ(illumination(lights, kOrigin, kUp, box, 0, 16, 1000, true), 0.0f);
    // Rays shorter than the distance to the walls are never blocked.
    EXPECT_EQ(illumination(lights, kOrigin, kUp, box, 0, 16, 5, true), 1.0f);
}

TEST(Illumination, OcclusionOffDrawsNothing) {
    Scene box;
    box.polygons = inwardBox(kOrigin, 10.0f);
    LightSet lit;
    lit.ambient = 1.0f;
    LightSet dark;
    const struct {
        const LightSet* lights;
        int rays;
        // Passed on as the occlusion length, which is how far each ray looks for a blocker.
        int strength;
        float expected;
    } cases[] = {
        {&lit, 0, 1000, 1.0f},  {&lit, -4, 1000, 1.0f}, {&lit, 16, 0, 1.0f},
        {&lit, 16, -5, 1.0f},   {&dark, 16, 1000, 0.0f},  // nothing to darken
    };
    for (const auto& c : cases) {
        // Needed in every round, because the check at the end of the loop draws a number itself.
        resetRandom();
        EXPECT_EQ(illumination(*c.lights, kOrigin, kUp, box, 0, c.rays, c.strength, true), c.expected)
            << c.rays << " rays of " << c.strength;
        EXPECT_TRUE(nothingDrawnSinceReset()) << c.rays << " rays of " << c.strength;
    }
}

TEST(Illumination, PartlyBlockedOcclusionScalesByTheFreeShare) {
    // A surface facing down over a floor square: the directions are folded
    // downwards, and those steeper than 45 degrees within reach 20 are blocked.
    const Vec3 down(0, 0, -1);
    Scene scene;
    // The square's corners are sqrt(300) = 17.3 units from the point, inside the reach of 20, so a
    // direction's angle alone decides whether it is blocked.
    scene.polygons.push_back(quad({0, 0, -10}, {10, 0, 0}, {0, 10, 0}));
    LightSet lights;
    lights.ambient = 1.0f;
    resetRandom();
    const float total = illumination(lights, kOrigin, down, scene, 0, 64, 20, true);
    // Restarting the sequence gives the hand count the same 64 directions that illumination()
    // used.
    resetRandom();
    int blocked = 0;
    const std::vector<Vec3> dirs = hemisphereDirections(64);
    for (size_t i = dirs.size(); i-- > 0;) {
        // Multiplying a direction by its dot product with the normal flips those on the wrong
        // side: for (0, 0.6, 0.8) the factor is -0.8, which after normalizing gives (0, -0.6,
        // -0.8).
        Ray ray{kOrigin, normalized(dot(down, dirs[i]) * dirs[i])};
        if (ray.isOccluded(20.0f, scene)) ++blocked;
    }
    // With none or all of the rays blocked, the comparison below would not show that the share is
    // counted properly.
    ASSERT_GT(blocked, 0);
    ASSERT_LT(blocked, 64);
    EXPECT_EQ(total, 1.0f * (1.0f - static_cast<float>(blocked) / 64.0f));
}

namespace {

// The shading written with sample lists, as a reference for the drawing order.
template <typename L, typename Accept>
void referenceSum(float& sum, const std::vector<L>& lights, const Scene& scene, const Vec3& point,
                  const Vec3& normal, int shadowRays, bool facing, Accept accept) {
    // Lights run from last to first, and so do the samples below. Float addition depends on order,
    // so another order could change the last bits of the sum.
    for (size_t i = lights.size(); i-- > 0;) {
        const L& light = lights[i];
        const Vec3 n = normalized(light.position - point);
        // This test and the facing test come before any sampling, so a rejected light draws no
        // random numbers and does not shift the samples of the lights after it.
        if (!accept(light, point)) continue;
        if (facing && !(dot(n, normal) > 0.0f)) continue;
        std::vector<Vec3> samples = ringSamples(light.position, n, shadowRays, light.size);
        // The centre is appended last and the loop runs backwards, so it is the first sample to be
        // traced.
        samples.push_back(light.position);
        // Counts the centre as well, so ten ring samples weigh 1/11 each; a blocked sample adds
        // nothing but still counts.
        const float k = static_cast<float>(samples.size());
        for (size_t s = samples.size(); s-- > 0;) {
            const Vec3 v = samples[s] - point;
            // The distance is also the reach of the shadow ray, so geometry beyond the sample
            // cannot block it.
            const float w = length(v);
            const Vec3 dir(v.x / w, v.y / w, v.z / w);
            if (!Ray{point, dir}.isOccluded(w, scene)) {
                sum = sum + ((max(0.0f, dot(dir, normal)) * 0.5f + 0.5f) *
                             ((light.intensity - w * light.falloff) / 255.0f)) *
                                (1.0f / k);
            }
        }
    }
}

float referenceIllumination(const LightSet& set, const Vec3& point, const Vec3& normal, const Scene& scene,
                            int shadowRays, int occlusionRays, int occlusionLength, bool facing) {
    float pointSum = 0.0f;
    referenceSum(pointSum, set.pointLights, scene, point, normal, shadowRays, facing,
                 [](const Light& l, const Vec3& p) { return l.range > length(p - l.position); });
    // Spot lights follow the point lights because both draw from the same sequence.
    float spotSum = 0.0f;
    referenceSum(spotSum, set.spotLights, scene, point, normal, shadowRays, facing,
                 [](const SpotLight& l, const Vec3& p) { return l.illuminates(p); });
    // Ambient and point lights are added first and the spot lights last; this grouping decides how
    // the floats round.
    float e = set.ambient;
    e = e + pointSum;
    float total = spotSum + e;
    total = max(min(total, 2.0f), 0.0f);
    // A point left at zero after the clamp draws no directions, as there is nothing to darken.
    if (total > 0.0f && occlusionRays > 0 && occlusionLength > 0) {
        const std::vector<Vec3> dirs = hemisphereDirections(occlusionRays);
        int blocked = 0;
        for (size_t i = dirs.size(); i-- > 0;) {
            const float t = dot(normal, dirs[i]);
            const Vec3 d = normalized(t * dirs[i]);
            if (Ray{point, d}.isOccluded(static_cast<float>(occlusionLength), scene)) ++blocked;
        }
        // The blocked share is taken off after the clamp: with 8 of 32 rays blocked, a total of 2
        // becomes 1.5.
        total = total * (1.0f - static_cast<float>(blocked) / static_cast<float>(occlusionRays));
    }
    return total;
}

}  // namespace

TEST(Illumination, DrawingSampleBySampleMatchesTheListForm) {
    // A floor with two pillars and a low roof: partial shadows and partial occlusion.
    Scene scene;
    scene.polygons.push_back(quad({0, 0, 0}, {200, 0, 0}, {0, 200, 0}));
    for (const Vec3& c : {Vec3(20, 0, 20), Vec3(-10, 25, 15)}) {
        for (const Polygon& face : inwardBox(c, 6.0f)) {
            // The box faces look inwards and only front faces block, so each is rebuilt with its
            // corners reversed and its normal negated to make a solid pillar.
            Polygon outward =
                preparePolygon({face.vertices.rbegin(), face.vertices.rend()}, -face.normal, face.material);
            outward.solid = true;
            scene.polygons.push_back(outward);
        }
    }
    // With its half-edges in this order the roof faces down and shades rays coming up from below.
    scene.polygons.push_back(quad({0, 0, 30}, {0, 40, 0}, {40, 0, 0}));
    LightSet& lights = scene.lights;
    lights.ambient = 0.1f;
    lights.pointLights = {pointLight({40, 0, 25}), pointLight({-30, 40, 20}, 200), pointLight({0, 0, -50}),
                          pointLight({500, 0, 20})};
    lights.spotLights = {spotLight({10, 10, 28}, {10, 10, 0}), spotLight({-40, -40, 20}, {0, 0, 0})};
    // Exactly at range from the point (30, 0, 0), and one float closer.
    lights.pointLights.push_back(pointLight({30, 0, 100}, 100));
    // At (30, 0, 0) the light before this one fails the strict range test and this one passes.
    // Treating either wrongly changes the number of draws as well as the sum.
    lights.pointLights.push_back(pointLight({30, 0, std::nextafter(100.0f, 0.0f)}, 100));

    // Points on the floor, under the roof and on a pillar's side.
    const struct {
        Vec3 point, normal;
    } points[] = {{{30, 0, 0}, kUp},       {{5, 5, 0}, kUp},          {{-20, 30, 0}, kUp}, {{0, -20, 0}, kUp},
                  {{14, 0, 0}, kUp},       {{5, -5, 30}, {0, 0, -1}}, {{14, 0, 10}, {-1, 0, 0}}};
    // The plain scene has to come first, since the structures built in the second round stay in
    // the scene.
    for (bool withAccel : {false, true}) {
        if (withAccel) {
            // The quick range rejection as well.
            buildAccel(scene);
            // Has to follow the last change to the lights, so that the quick rejection covers the
            // complete set.
            buildLightReach(lights);
        }
        for (const auto& [p, n] : points) {
            for (bool facing : {true, false}) {
                resetRandom();
                const float expected = referenceIllumination(lights, p, n, scene, 10, 32, 24, facing);
                // The next number marks how far the reference advanced the sequence; the same
                // number after the real call means that it drew as many.
                const int nextAfterReference = randomInt();
                resetRandom();
                const float actual = illumination(lights, p, n, scene, 10, 32, 24, facing);
                EXPECT_EQ(actual, expected) << p.x << "," << p.y << "," << p.z << " facing " << facing << " accel " << withAccel;
                EXPECT_EQ(randomInt(), nextAfterReference) << "different number of draws";
            }
        }
    }
}

TEST(TraceRay, NoHitIsBlack) {
    Scene empty;
    // Ambient light and a gamma of 2 are set to show that neither lifts the black of a ray that
    // meets nothing.
    empty.lights.ambient = 1.0f;
    RenderSettings s = unlit();
    s.gamma = 2.0f;
    EXPECT_EQ(Shader(s, empty, empty, forwardCamera()).traceRay(0.0f, 0.0f), Vec3(0, 0, 0));
}

TEST(TraceRay, GammaAppliesToEachChannel) {
    Scene scene;
    scene.polygons.push_back(wallAhead(true, tinted({0.25f, 1.0f, 0.0f})));
    scene.lights.ambient = 1.0f;
    RenderSettings s = unlit();
    s.gamma = 2.0f;
    // A gamma of 2 takes the square root of each channel: 0.25 becomes 0.5, while 1 and 0 stay
    // put.
    EXPECT_EQ(Shader(s, scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), Vec3(0.5f, 1.0f, 0.0f));
    s.gamma = 1.0f;
    // Values without a tidy square root show that gamma 1 hands the colour through bit for bit.
    scene.polygons[0].material.tint = Vec3(0.3f, 0.7f, 0.1f);
    EXPECT_EQ(Shader(s, scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), Vec3(0.3f, 0.7f, 0.1f));
}

TEST(TraceRay, LightFactorScalesTheColourUpToTwice) {
    Scene scene;
    scene.polygons.push_back(wallAhead(true, tinted({1.0f, 0.5f, 0.25f})));
    // The light factor stops at 2, but the colour itself is not cut at 1 here: a tint of 1 comes
    // back as 2.
    scene.lights.ambient = 3.0f;
    EXPECT_EQ(Shader(unlit(), scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), Vec3(2.0f, 1.0f, 0.5f));
}

TEST(TraceRay, LiquidSurfacesSkipTheFacingTestAndOcclusion) {
    const Camera camera = forwardCamera();
    RenderSettings s = unlit();
    s.occlusionRays = 16;
    s.occlusionStrength = 1000;
    // The light is behind the wall; liquids are not in the caster scene.
    Scene caster;
    // The wall stands at x = 10, so this light is 10 units behind it. The shader takes lights and
    // blockers from this scene and the surface it hits from the visible one.
    caster.lights.pointLights.push_back(pointLight({20, 0, 0}));
    // Facing away, the weight falls to 0.5 and no lower: 0.5 * 290 / 255 = 0.57.
    const float behind = ((0.0f * 0.5f + 0.5f) * ((300.0f - 10.0f * 1.0f) / 255.0f)) * 1.0f;

    Scene visible;
    visible.polygons.push_back(wallAhead(false, tinted({1, 1, 1})));
    EXPECT_EQ(Shader(s, visible, caster, camera).traceRay(0.0f, 0.0f), Vec3(behind, behind, behind));
    // The same surface made solid gets the facing test, which drops its only light.
    visible.polygons[0].solid = true;
    EXPECT_EQ(Shader(s, visible, caster, camera).traceRay(0.0f, 0.0f), Vec3(0, 0, 0));

    // Enclosed by casters, a solid surface is fully occluded and a liquid one is not.
    Scene enclosed;
    // The box is centred on the point that the ray hits and surrounds it, so every occlusion ray
    // of a solid surface is blocked.
    enclosed.polygons = inwardBox({10, 0, 0}, 5.0f);
    enclosed.lights.ambient = 1.0f;
    visible.polygons[0].solid = false;
    EXPECT_EQ(Shader(s, visible, enclosed, camera).traceRay(0.0f, 0.0f), Vec3(1, 1, 1));
    visible.polygons[0].solid = true;
    EXPECT_EQ(Shader(s, visible, enclosed, camera).traceRay(0.0f, 0.0f), Vec3(0, 0, 0));
}

namespace {

// 2 x 1 sky: the left texel is the front layer, the right one shows where it is black.
Scene skyScene(const std::vector<uint8_t>& frontBgr) {
    Texture texture;
    texture.width = 2;
    texture.height = 1;
    texture.rowStride = 8;
    // Bytes run blue, green, red, alpha, so the right texel is pure blue.
    texture.pixels = {frontBgr[0], frontBgr[1], frontBgr[2], 255, 255, 0, 0, 255};
    // Neither texel is fullbright, so only the material's sky flag can keep the light off.
    texture.fullbright = {0, 0};
    Material m;
    m.textureIndex = 0;
    m.sky = true;
    Scene scene;
    scene.textures.push_back(texture);
    scene.polygons.push_back(wallAhead(true, m));
    // The ambient level of 0.5 and the light in front of the wall would both change the colour if
    // the sky were shaded.
    scene.lights.ambient = 0.5f;
    scene.lights.pointLights.push_back(pointLight({5, 0, 0}));
    return scene;
}

}  // namespace

TEST(TraceRay, SkyIsNeverLit) {
    RenderSettings s = unlit();
    s.occlusionRays = 8;
    s.shadowRays = 4;
    // A front texel of 0, 0, 255 is red and is shown as it is; a black one lets the blue texel
    // through.
    const struct {
        std::vector<uint8_t> front;
        Vec3 expected;
    } cases[] = {{{0, 0, 255}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 1}}};
    for (const auto& c : cases) {
        const Scene scene = skyScene(c.front);
        resetRandom();
        EXPECT_EQ(Shader(s, scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), c.expected);
        EXPECT_TRUE(nothingDrawnSinceReset());
    }
}

TEST(TraceRay, FullbrightTexelsAreNeverLit) {
    Texture texture;
    texture.width = 1;
    texture.height = 1;
    texture.rowStride = 4;
    texture.pixels = {0, 128, 255, 255};
    // One entry per texel; 1 exempts it from lighting.
    texture.fullbright = {1};
    Material m;
    m.textureIndex = 0;
    Scene scene;
    scene.textures.push_back(texture);
    scene.polygons.push_back(wallAhead(true, m));
    scene.lights.ambient = 0.5f;
    scene.lights.pointLights.push_back(pointLight({5, 0, 0}));
    RenderSettings s = unlit();
    s.occlusionRays = 8;
    s.shadowRays = 4;
    const Vec3 texel(1.0f, 128.0f / 255.0f, 0.0f);
    resetRandom();
    // The bytes 0, 128, 255 come back as red 1, green 128/255 and blue 0, untouched by the lights.
    EXPECT_EQ(Shader(s, scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), texel);
    EXPECT_TRUE(nothingDrawnSinceReset());
    // The same texel without its fullbright bit is lit, here by the ambient level alone.
    scene.textures[0].fullbright = {0};
    // With the light and the occlusion rays gone, the ambient 0.5 is the whole light factor, so
    // the result is exactly half the texel.
    scene.lights.pointLights.clear();
    s.occlusionRays = 0;
    EXPECT_EQ(Shader(s, scene, scene, forwardCamera()).traceRay(0.0f, 0.0f), texel * 0.5f);
}

}  // namespace levelray
