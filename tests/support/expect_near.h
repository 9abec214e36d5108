#pragma once

#include <gtest/gtest.h>

#include <string>

#include "geometry/vec3.h"

namespace levelray {

// Each component of `actual` within `tolerance` of `expected`'s; `what`
// names the case in a failure.
inline void expectNear(const Vec3& actual, const Vec3& expected, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

}  // namespace levelray
