/*
 * Pins down how a camera's basis is built from a view direction and how picture coordinates become
 * rays, in perspective and in a plan view from above. Most tests walk a table of inputs with
 * worked-out results, naming the row through a scoped trace so that a failure can be told apart.
 * Perspective cameras come from lookAt with zero picture scales, so a test that shoots rays fills
 * these in first. Roll and aspect fitting are checked as later steps that change an existing
 * camera in place. Picture coordinates run from -1 to 1, with +x at the right and +y at the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/rotation.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const Vec3 kUp(0, 0, 1);
// Half the picture's width at distance 1 along forward: a ray through the right edge goes
// 0.8659637 sideways for each unit ahead.
const float kLevelScale = 0.8659637f;

// One lookAt row: direction is the input, while forward, right and up are the basis expected from
// it.
struct BasisCase {
    const char* name;
    Vec3 direction;
    Vec3 forward;
    Vec3 right;
    Vec3 up;
};

// Compares with a tolerance because normalizing rounds. Call it inside the caller's SCOPED_TRACE,
// since the messages here don't say which row failed.
void expectBasis(const Camera& camera, const BasisCase& c) {
    EXPECT_TRUE(near(camera.forward, c.forward));
    EXPECT_TRUE(near(camera.right, c.right));
    EXPECT_TRUE(near(camera.up, c.up));
}

TEST(LookAt, BasesAlongTheAxes) {
    // For the tilted row: (1, 0, -1) has length sqrt(2), so forward is (h, 0, -h) with h about
    // 0.7071. Up (h, 0, h) is perpendicular to it, as h*h - h*h = 0.
    const float h = 1.0f / std::sqrt(2.0f);
    const BasisCase cases[] = {
        {"+x", {1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {"+y", {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"-x", {-1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"not unit length", {0, 3, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"tilted down", {1, 0, -1}, {h, 0, -h}, {0, -1, 0}, {h, 0, h}},
    };
    for (const BasisCase& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = Camera::lookAt({1, 2, 3}, c.direction, kUp);
        expectBasis(camera, c);
        EXPECT_EQ(camera.position, Vec3(1, 2, 3));
        EXPECT_EQ(camera.farDistance, 10000.0f);
        // Both scales start at zero, so until a caller sets them the picture has no width or
        // height and its rays can't spread.
        EXPECT_EQ(camera.rightScale, 0.0f);
        EXPECT_EQ(camera.upScale, 0.0f);
    }
}

// Right is perpendicular to both forward and the up hint, so a vertical view leaves forward x up
// with no length to normalize. Lengths fail too: 1e-30 squared underflows to zero in a float and
// 1e30 squared overflows to infinity. Those two still keep their heading, whereas an infinite
// component falls back to +x.
TEST(LookAt, FallbackWhereTheConstructionDividesByZero) {
    const BasisCase cases[] = {
        // Zero and not-a-number directions look along +x, the level's angle 0.
        {"zero", {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {"not a number", {kNaN, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {"infinite", {0, kInf, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        // Straight down or up: the picture's top is where a view from +x tilted that far would put it.
        {"straight down", {0, 0, -1}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        {"straight up", {0, 0, 1}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},
        {"straight down, long", {0, 0, -5}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        // Far too short or long to square, but with a clear heading: the heading is kept.
        {"tiny", {0, 1e-30f, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"denormal", {0, 1e-42f, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"huge", {0, 1e30f, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const BasisCase& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = Camera::lookAt({0, 0, 0}, c.direction, kUp);
        expectBasis(camera, c);
        EXPECT_EQ(camera.farDistance, 10000.0f);
    }
}

TEST(LookAt, EveryBasisIsFiniteAndOrthonormal) {
    // Values around the limits of float: 1e-20 squares to a denormal with few digits left, 1e20
    // squares to infinity, and (-3e38, 3e38, 0) has a length of about 4.2e38, more than a float
    // can hold. Others are almost vertical, with a tiny horizontal part.
    const Vec3 directions[] = {
        {0, 0, 0},       {kNaN, kNaN, kNaN}, {0, 0, -1},      {0, 0, 1e-20f},       {1e-20f, 0, 0},
        {1e-22f, 0, 1},  {1e-8f, 1e-8f, -1}, {3e-20f, 0, -1}, {1e20f, 1e20f, 1e20f}, {-3e38f, 3e38f, 0},
        {1e-40f, 0, 0},  {0.3f, -0.4f, 0.5f},
    };
    // A zero or not-a-number hint must still give a usable basis, and a hint needn't have unit
    // length.
    const Vec3 hints[] = {kUp, {0, 0, 0}, {kNaN, 0, 0}, {0, 0, 7}};
    for (const Vec3& hint : hints) {
        for (const Vec3& d : directions) {
            SCOPED_TRACE(::testing::PrintToString(d) + " with hint " + ::testing::PrintToString(hint));
            Camera c = Camera::lookAt({0, 0, 0}, d, hint);
            // Ends the whole test at the first basis that isn't finite, so the remaining pairs are
            // not tried.
            ASSERT_TRUE(isFinite(c.forward) && isFinite(c.right) && isFinite(c.up));
            EXPECT_NEAR(length(c.forward), 1.0f, 1e-6f);
            EXPECT_NEAR(length(c.right), 1.0f, 1e-6f);
            EXPECT_NEAR(length(c.up), 1.0f, 1e-6f);
            EXPECT_NEAR(dot(c.forward, c.right), 0.0f, 1e-6f);
            EXPECT_NEAR(dot(c.forward, c.up), 0.0f, 1e-6f);
            EXPECT_NEAR(dot(c.right, c.up), 0.0f, 1e-6f);
            // Right-handed like the plain construction: up = right x forward.
            EXPECT_TRUE(near(cross(c.right, c.forward), c.up, 1e-5f));
        }
    }
}

// Sets the scales that lookAt leaves at zero. The width scale is fixed, so rows vary the picture's
// shape through upScale alone.
Camera levelCamera(float upScale, const Vec3& direction = {1, 0, 0}) {
    Camera camera = Camera::lookAt({1, 2, 3}, direction, kUp);
    camera.rightScale = kLevelScale;
    camera.upScale = upScale;
    return camera;
}

// Expected direction is forward + ndcX * rightScale * right + ndcY * upScale * up, normalized.
// Looking along +y, right is +x, so the bottom left corner gives (-0.866, 1, -0.649) before
// normalizing.
struct RayCase {
    const char* name;
    Vec3 view;
    float upScale;
    float ndcX, ndcY;
    Vec3 direction;
};

TEST(PrimaryRay, Directions) {
    const float aspectUp = kLevelScale * (480.0f / 640.0f);
    // The rows below spell this product as a literal, so a mismatch stops here rather than showing
    // up as wrong rays.
    ASSERT_NEAR(aspectUp, 0.6494728f, 1e-7f);
    const RayCase cases[] = {
        {"centre", {1, 0, 0}, kLevelScale, 0, 0, {1, 0, 0}},
        {"right edge", {1, 0, 0}, kLevelScale, 1, 0, normalized(Vec3(1, -kLevelScale, 0))},
        {"left edge", {1, 0, 0}, kLevelScale, -1, 0, normalized(Vec3(1, kLevelScale, 0))},
        {"top edge", {1, 0, 0}, kLevelScale, 0, 1, normalized(Vec3(1, 0, kLevelScale))},
        {"bottom edge", {1, 0, 0}, kLevelScale, 0, -1, normalized(Vec3(1, 0, -kLevelScale))},
        {"top edge at 640 x 480", {1, 0, 0}, aspectUp, 0, 1, normalized(Vec3(1, 0, 0.6494728f))},
        {"top left at 640 x 480", {1, 0, 0}, aspectUp, -1, 1, normalized(Vec3(1, kLevelScale, 0.6494728f))},
        {"centre looking along +y", {0, 1, 0}, kLevelScale, 0, 0, {0, 1, 0}},
        {"right edge looking along +y", {0, 1, 0}, kLevelScale, 1, 0, normalized(Vec3(kLevelScale, 1, 0))},
        {"bottom left looking along +y", {0, 1, 0}, aspectUp, -1, -1,
         normalized(Vec3(-kLevelScale, 1, -0.6494728f))},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ray ray = levelCamera(c.upScale, c.view).primaryRay(c.ndcX, c.ndcY);
        EXPECT_EQ(ray.origin, Vec3(1, 2, 3));
        EXPECT_TRUE(near(ray.direction, c.direction));
        EXPECT_NEAR(length(ray.direction), 1.0f, 1e-6f);
    }
}

TEST(PrimaryRay, RightEdgeExactValue) {
    // (1 + 0.8659637^2) evaluated as the ray does: x and y summed first, then z.
    Ray ray = levelCamera(kLevelScale).primaryRay(1, 0);
    // The comparisons are exact, so the order of the sum matters: another grouping may round
    // differently in the last bit. The length is about 1.3228, giving a direction near (0.756,
    // -0.655, 0).
    float len = std::sqrt((1.0f * 1.0f + (-kLevelScale) * (-kLevelScale)) + 0.0f);
    EXPECT_EQ(ray.direction.x, 1.0f / len);
    EXPECT_EQ(ray.direction.y, -kLevelScale / len);
    EXPECT_EQ(ray.direction.z, 0.0f);
}

}  // namespace

}  // namespace levelray

namespace levelray {

namespace {

// The box's x-y extent fitted to the picture's shape, centred, seen from
// just above it along -z with +x to the right and +y at the top.
TEST(PlanView, FitsTheBoxToThePictureAndShootsParallelRays) {
    // The box's tighter axis sets the scale and the other gets equal margins. A 100 x 100 box in a
    // 200 x 100 picture needs one unit per pixel, so x covers 200 units around 50, from -50 to
    // 150. A point has no extent and gets one unit on each side.
    struct Case {
        const char* name;
        Bounds3 box;
        int32_t width, height;
        Vec3 topLeft, bottomRight;  // origins of the corner rays
    };
    const Case cases[] = {
        {"wide box, wide picture", {{-100, -50, 0}, {300, 50, 64}}, 400, 100, {-100, 50, 0}, {300, -50, 0}},
        {"square box, wide picture: margins left and right", {{0, 0, -10}, {100, 100, 10}}, 200, 100,
         {-50, 100, 0}, {150, 0, 0}},
        {"square box, tall picture: margins above and below", {{0, 0, -10}, {100, 100, 10}}, 100, 200,
         {0, 150, 0}, {100, -50, 0}},
        {"a point still gets a picture around it", {{5, 5, 5}, {5, 5, 5}}, 10, 10, {4, 6, 0}, {6, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera camera = Camera::planView(c.box, c.width, c.height);
        EXPECT_TRUE(camera.orthographic);
        const Ray topLeft = camera.primaryRay(-1, 1), bottomRight = camera.primaryRay(1, -1);
        EXPECT_EQ(topLeft.direction, Vec3(0, 0, -1));
        EXPECT_EQ(bottomRight.direction, Vec3(0, 0, -1));
        // Parallel rays differ in origin instead of direction. Height is zeroed here because only
        // x and y show the fit.
        EXPECT_TRUE(near(Vec3(topLeft.origin.x, topLeft.origin.y, 0), c.topLeft, 1e-4f));
        EXPECT_TRUE(near(Vec3(bottomRight.origin.x, bottomRight.origin.y, 0), c.bottomRight, 1e-4f));
        // From above the box to below it.
        EXPECT_GT(camera.position.z, c.box.upper.z);
        EXPECT_LT(camera.position.z - camera.farDistance, c.box.lower.z);
    }
}

TEST(PlanView, SeesFloorsAndNotCeilings) {
    const Camera camera = Camera::planView({{0, 0, 0}, {1, 1, 10}}, 4, 4);
    std::vector<Polygon> polygons{unitSquare(2.0f, 1)};
    std::vector<Vec3> ceiling = unitSquareCorners();
    // Corner order is reversed to go with the downward normal, making a face that looks away from
    // the camera above.
    std::reverse(ceiling.begin(), ceiling.end());
    for (Vec3& c : ceiling) c.z = 8.0f;
    polygons.push_back(preparePolygon(ceiling, {0, 0, -1}, Material()));
    HitInfo hit;
    // The ceiling at height 8 is nearer to the camera than the floor at 2, so getting polygon 0
    // shows that the ray passed through the back of the ceiling.
    EXPECT_EQ(camera.primaryRay(0, 0).intersectPolygons(camera.farDistance, polygons, &hit), 0);
    EXPECT_FLOAT_EQ(hit.point.z, 2.0f);
}

}  // namespace

}  // namespace levelray

namespace levelray {

// The game's view at roll r looking along +x: right (0, -cos r, -sin r), up
// (0, -sin r, cos r); the centre ray stays.
TEST(CameraRoll, TurnsRightAndUpAsTheGame) {
    for (float roll : {0.0f, 3.0f, -20.0f, 90.0f}) {
        SCOPED_TRACE(roll);
        Camera c = Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
        // Needed for the edge ray below: with zero scales it would just follow forward.
        c.rightScale = c.upScale = 1.0f;
        c.roll = roll;
        rollCamera(c);
        // Roll is held in degrees. At 90, right becomes (0, 0, -1) and up (0, -1, 0).
        const float r = roll * degreesToRadians;
        EXPECT_NEAR(c.right.x, 0.0f, 1e-6f);
        EXPECT_NEAR(c.right.y, -std::cos(r), 1e-6f);
        EXPECT_NEAR(c.right.z, -std::sin(r), 1e-6f);
        EXPECT_NEAR(c.up.y, -std::sin(r), 1e-6f);
        EXPECT_NEAR(c.up.z, std::cos(r), 1e-6f);
        EXPECT_EQ(c.forward, Vec3(1, 0, 0));
        // A point on the right edge of the picture lies below the horizon for a positive roll.
        const Ray edge = c.primaryRay(1.0f, 0.0f);
        // Forward and right are perpendicular unit vectors and the scale is 1, so the unnormalized
        // edge ray has length sqrt(2). A roll of 90 gives z of about -0.7071.
        EXPECT_NEAR(edge.direction.z, -std::sin(r) / std::sqrt(2.0f), 1e-6f);
    }
    Camera c = Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
    // A roll that isn't a number must leave the basis exactly as it was.
    c.roll = std::numeric_limits<float>::quiet_NaN();
    rollCamera(c);
    EXPECT_EQ(c.up, Vec3(0, 0, 1));
}

// fov_adapt: wider than 4:3 keeps the 4:3 picture's vertical view.
TEST(CameraFit, WidescreenAsTheGame) {
    // Up to 4:3 the width scale stays and up becomes right * h / w, so 480 x 640 gives 1.333.
    // Beyond it up stays at 0.75 and right widens: 1280 x 720 gives 0.75 * 1280 / 720 = 1.333.
    // Both rules agree at 640 x 480. A zero width leaves the scales alone, as h / w would divide
    // by zero.
    const struct {
        int32_t w, h;
        float right, up;
    } rows[] = {
        {640, 480, 1.0f, 0.75f}, {1280, 720, 0.75f * 1280.0f / 720.0f, 0.75f}, {320, 240, 1.0f, 0.75f},
        {480, 640, 1.0f, 640.0f / 480.0f}, {100, 100, 1.0f, 1.0f}, {0, 10, 1.0f, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
        Camera c;
        c.rightScale = c.upScale = 1.0f;
        fitCameraAsGame(c, row.w, row.h);
        EXPECT_FLOAT_EQ(c.rightScale, row.right);
        EXPECT_FLOAT_EQ(c.upScale, row.up);
    }
}

}  // namespace levelray
