/*
 * Checks that lookAt gives a camera a far distance of 10000.
 */
#include <gtest/gtest.h>

#include "geometry/scene.h"

TEST(Build, Links) { EXPECT_EQ(Camera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1}).farDistance, 10000.0f); }
