/*
 * Checks the grid against brute force: for random points, each light that passes a direct distance
 * and cone test must be among those the grid lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "light/grid.h"

namespace levelray {

namespace {

TEST(LightGrid, ListsEveryLightThatReachesAPoint) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2000.0f, 2000.0f), radius(10.0f, 900.0f), unit(-1.0f, 1.0f);
    std::vector<PreparedLight> lights(300);
    for (PreparedLight& l : lights) {
        l.origin = Vec3(coordinate(random), coordinate(random), coordinate(random) * 0.25f);
        l.reach = radius(random);
        l.spot = unit(random) > 0.3f;
        l.axis = normalized(Vec3(unit(random), unit(random), unit(random)));
        l.outerCos = std::cos(0.6f);
    }
    // Passes the distance test at every point, so only a cone can excuse its absence.
    lights[5].reach = INFINITY;
    LightGrid grid;
    grid.build(lights, Vec3(-1500, -1500, -400), Vec3(1500, 1500, 400));
    for (int k = 0; k < 3000; ++k) {
        // Points run to 2000 across and 600 up, past the built bounds of 1500 and 400, so look-ups
        // outside the grid count too.
        const Vec3 p(coordinate(random), coordinate(random), coordinate(random) * 0.3f);
        std::vector<char> listed(lights.size(), 0);
        grid.forEachNear(p, [&](uint32_t i) { listed[i] = 1; });
        for (size_t i = 0; i < lights.size(); ++i) {
            const PreparedLight& l = lights[i];
            const Vec3 v = p - l.origin;
            const bool inCone = !l.spot || dot(normalized(v), l.axis) > l.outerCos;
            // One-way check: listing a light that doesn't reach the point is allowed, missing one
            // that does fails.
            if (length(v) < l.reach && inCone) {
                ASSERT_TRUE(listed[i]) << "light " << i << " point " << k;
            }
        }
    }
}

}  // namespace

}  // namespace levelray
