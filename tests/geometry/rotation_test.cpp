/*
 * Checks that quarter turns about each axis follow the right-hand rule, and that a product applies
 * its right factor first.
 */
#include <gtest/gtest.h>

#include <string>

#include "geometry/rotation.h"
#include "tests/support/expect_near.h"

namespace levelray {

TEST(Rotation, AboutAnAxisIsRightHanded) {
    // About 0.00005 short of half pi, which the 1e-4 tolerance below absorbs.
    const float quarter = 90.0f * 0.017452778f;
    expectNear(rotationAboutAxis(Vec3(0, 0, 1), quarter) * Vec3(1, 0, 0), Vec3(0, 1, 0), 1e-4f, "z");
    expectNear(rotationAboutAxis(Vec3(1, 0, 0), quarter) * Vec3(0, 1, 0), Vec3(0, 0, 1), 1e-4f, "x");
    expectNear(rotationAboutAxis(Vec3(0, 1, 0), quarter) * Vec3(0, 0, 1), Vec3(1, 0, 0), 1e-4f, "y");
    Mat3 both = rotationAboutAxis(Vec3(0, 0, 1), quarter) * rotationAboutAxis(Vec3(1, 0, 0), quarter);
    expectNear(both * Vec3(0, 0, 1), Vec3(1, 0, 0), 1e-4f, "x first, then z");
}

}  // namespace levelray
