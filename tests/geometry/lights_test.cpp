#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry/lights.h"

using namespace levelray;

namespace {

std::vector<size_t> near(const LightReach& reach, const Vec3& p) {
    std::vector<size_t> visited;
    reach.forEachNear(p, [&](size_t i) { visited.push_back(i); });
    return visited;
}

Light lightAt(const Vec3& position, float range) {
    Light light;
    light.position = position;
    light.range = range;
    return light;
}

}  // namespace

TEST(LightReach, SkipsOnlyLightsTheExactTestRejects) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-400.0f, 400.0f), range(0.0f, 500.0f);
    // More lights than one block of the scan, some at awkward ranges.
    std::vector<Light> lights;
    for (int i = 0; i < 150; ++i) lights.push_back(lightAt({coordinate(random), coordinate(random), 0}, range(random)));
    lights.push_back(lightAt({3, 4, 0}, 5));                              // exactly at range from the origin
    lights.push_back(lightAt({3, 4, 0}, std::nextafter(5.0f, 6.0f)));     // one float beyond
    lights.push_back(lightAt({0, 0, 0}, 0));                              // at the point, no range
    lights.push_back(lightAt({1, 0, 0}, -1));                             // negative range
    lights.push_back(lightAt({1e30f, 0, 0}, inf));                        // infinite range, far away
    lights.push_back(lightAt({1, 1, 1}, nan));                            // range not a number
    lights.push_back(lightAt({1e20f, 1e20f, 0}, 3e38f));                  // squares beyond float
    const LightReach reach(lights);
    ASSERT_EQ(reach.size(), lights.size());

    std::vector<Vec3> points = {{0, 0, 0}, {nan, 0, 0}, {inf, 0, 0}};
    for (int i = 0; i < 2000; ++i) points.push_back({coordinate(random), coordinate(random), coordinate(random) * 0.1f});
    size_t skipped = 0;
    for (const Vec3& p : points) {
        const std::vector<size_t> visited = near(reach, p);
        // From the last light to the first, every light in range among them.
        for (size_t k = 1; k < visited.size(); ++k) ASSERT_GT(visited[k - 1], visited[k]);
        std::vector<bool> seen(lights.size(), false);
        for (size_t i : visited) seen[i] = true;
        for (size_t i = 0; i < lights.size(); ++i) {
            const bool inRange = lights[i].range > length(p - lights[i].position);
            if (inRange) {
                EXPECT_TRUE(seen[i]) << "light " << i << " at " << p.x << "," << p.y << "," << p.z;
            }
            skipped += !seen[i];
        }
    }
    // It does reject: most random lights are out of range of most points.
    EXPECT_GT(skipped, points.size() * lights.size() / 2);
    const std::vector<size_t> atOrigin = near(reach, {0, 0, 0});
    EXPECT_EQ(std::count(atOrigin.begin(), atOrigin.end(), 151u), 1);  // one float beyond 5 reaches
    EXPECT_EQ(std::count(atOrigin.begin(), atOrigin.end(), 150u), 0);  // exactly 5 does not
}

TEST(LightReach, SpotLightsKeepTheirOrder) {
    SpotLight a, b;
    a.position = Vec3(10, 0, 0);
    a.range = 20;
    b.position = Vec3(100, 0, 0);
    b.range = 20;
    const LightReach reach(std::vector<SpotLight>{a, b, a});
    EXPECT_EQ(near(reach, {0, 0, 0}), (std::vector<size_t>{2, 0}));
    EXPECT_TRUE(near(LightReach(), {0, 0, 0}).empty());
}
