#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "light/sources.h"

namespace levelray {

namespace {

// What a light is worth at distance d in its brightest channel, as the
// reach counts it.
float worth(const PreparedLight& light, float d) {
    const float top = std::max(light.colour.x, std::max(light.colour.y, light.colour.z));
    return std::fabs(falloffValue(light, d)) * top * light.copies;
}

// The reach is the inverse of the falloff: a light is worth less than the
// cutoff everywhere past it, and for the falloffs that never end, at least
// the cutoff just inside it. A falloff changed without its reach leaves
// lights out where they still show, or lists them far beyond their light.
TEST(LightSources, TheReachIsTheInverseOfTheFalloff) {
    struct Row {
        const char* what;
        Falloff falloff;
        float light, wait, falloffDistance, copies;
        Vec3 colour;
        bool endless;  // the value never reaches 0: it crosses the cutoff at the reach
    };
    const Vec3 white(1, 1, 1), dim(0.2f, 0.5f, 0.1f);
    const std::vector<Row> rows = {
        {"linear", Falloff::linear, 300, 1, 0, 1, white, false},
        {"linear, wait 2", Falloff::linear, 300, 2, 0, 1, white, false},
        {"linear, darkening", Falloff::linear, -120, 1, 0, 1, white, false},
        {"linear, _falloff", Falloff::linear, 300, 1, 700, 1, white, false},
        {"inverse", Falloff::inverse, 200, 1, 0, 1, white, true},
        {"inverse, coloured, wait 0.5", Falloff::inverse, 200, 0.5f, 0, 1, dim, true},
        {"inverse square", Falloff::inverseSquare, 300, 1, 0, 1, white, true},
        {"inverse square, copies", Falloff::inverseSquare, 50, 3, 0, 16, dim, true},
        {"inverse square offset", Falloff::inverseSquareOffset, 300, 1, 0, 1, white, true},
        {"inverse square offset, darkening", Falloff::inverseSquareOffset, -80, 2, 0, 1, dim, true},
    };
    for (const float cutoff : {0.002f, 0.05f}) {
        for (const Row& row : rows) {
            PreparedLight light;
            light.falloff = row.falloff;
            light.light = row.light;
            light.scaledWait = row.wait;
            light.falloffDistance = row.falloffDistance;
            light.copies = row.copies;
            light.colour = row.colour;
            const std::string what = std::string(row.what) + ", cutoff " + std::to_string(cutoff);
            const float reach = lightReach(light, cutoff);
            ASSERT_TRUE(std::isfinite(reach) && reach > 1.0f) << what;
            for (const float past : {1.001f, 1.1f, 3.0f, 100.0f})
                EXPECT_LT(worth(light, reach * past), cutoff) << what << ", " << past << " of the reach";
            if (row.endless) EXPECT_GE(worth(light, reach * 0.999f), cutoff) << what << ", just inside";
            else EXPECT_GT(worth(light, reach * 0.9f), 0.0f) << what << ", inside";
        }
    }
}

TEST(LightSources, ReachOfLightsWithoutAnEnd) {
    PreparedLight light;
    light.light = 100;
    light.colour = Vec3(1, 1, 1);
    for (Falloff f : {Falloff::none, Falloff::localMinlight}) {
        light.falloff = f;
        EXPECT_EQ(lightReach(light, 0.01f), INFINITY) << int(f);
    }
    EXPECT_EQ(falloffValue(light, 1e6f), 0.0f) << "a local minimum adds no light of its own";
    light.falloff = Falloff::none;
    EXPECT_EQ(falloffValue(light, 1e6f), 100.0f);
    // No light at all reaches nowhere, whatever its falloff.
    light.colour = Vec3(0, 0, 0);
    EXPECT_EQ(lightReach(light, 0.01f), 0.0f);
}

TEST(LightSources, ReachOfBouncedAndAreaLights) {
    PreparedLight light;
    light.light = 100;
    light.colour = Vec3(1, 1, 1);
    const float cutoff = 0.01f;
    const float plain = lightReach(light, cutoff);
    EXPECT_FLOAT_EQ(plain, 100.0f);
    // A bounced light falls off over max(d, 128)^2, however it is marked.
    light.bounce = true;
    EXPECT_FLOAT_EQ(lightReach(light, cutoff), 128.0f * std::sqrt(100.0f / cutoff));
    // Jittered copies stand anywhere in a box of half size `deviance`.
    light.bounce = false;
    light.deviance = 10.0f;
    EXPECT_NEAR(lightReach(light, cutoff), plain + 10.0f * std::sqrt(3.0f), 1e-3f);
}

}  // namespace

}  // namespace levelray
