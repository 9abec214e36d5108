/*
 * Checks the two functions that derive a smaller scene from a whole one, and the planes that bound
 * a view. cullScene keeps the polygons a camera may see, along with the textures, while
 * copyCasterScene keeps the solid polygons wherever they lie, along with cameras and lights. Both
 * hand the polygons back in reverse order. The fixtures write a tag into the polygon's texture
 * index and tags() reads it back, so one comparison covers both which polygons survived and their
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/cull.h"
#include "geometry/polygon.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

namespace {

// At the origin, looking along +x with +z up and both scales 1 (a 90 degree view).
Camera axisCamera() {
    Camera camera;
    camera.position = {0, 0, 0};
    camera.forward = {1, 0, 0};
    camera.up = {0, 0, 1};
    // Right is forward x up, so +y lies to the left. With both scales 1, the view at x = 10
    // reaches from -10 to 10 in y and in z.
    camera.right = {0, -1, 0};
    camera.rightScale = 1;
    camera.upScale = 1;
    camera.farDistance = 10000;
    return camera;
}

// The normal is +z whatever the corners, even for a triangle standing in the plane x = 10, so a
// test should rely on the corners rather than on the edge planes.
Polygon polygonWith(const std::vector<Vec3>& corners, int tag, bool solid = true) {
    Material material;
    material.textureIndex = tag;
    Polygon p = preparePolygon(corners, {0, 0, 1}, material);
    // preparePolygon returns the polygon as not solid, so the flag has to be set afterwards.
    p.solid = solid;
    return p;
}

std::vector<int> tags(const std::vector<Polygon>& polygons) {
    std::vector<int> result;
    for (const Polygon& p : polygons) result.push_back(p.material.textureIndex);
    return result;
}

TEST(FrustumPlanes, NormalsPointIntoTheView) {
    Camera camera = axisCamera();
    camera.position = {1, 2, 3};
    Plane planes[4];
    frustumPlanes(camera, planes);
    const float h = 1.0f / std::sqrt(2.0f);
    // Inward means a positive value for points in view: for the top plane (h, 0, -h), a step along
    // +x gives h and a step along +z gives -h. The order top, bottom, left, right is checked too.
    const Vec3 expected[4] = {{h, 0, -h}, {h, 0, h}, {h, -h, 0}, {h, h, 0}};
    const char* names[4] = {"top", "bottom", "left", "right"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(near(planes[i].normal, expected[i]));
        EXPECT_EQ(planes[i].point, Vec3(1, 2, 3));
    }
}

TEST(FrustumPlanes, ScalesNarrowTheView) {
    Camera camera = axisCamera();
    // The view's half height at depth d is d * upScale and its half width d * rightScale: at depth
    // 10 it now reaches 5 up and down and 20 to each side.
    camera.upScale = 0.5f;
    camera.rightScale = 2.0f;
    Plane planes[4];
    frustumPlanes(camera, planes);
    // Top: cross(normalize(1, 0, 0.5), (0, -1, 0)) = (0.5, 0, -1) / |(1, 0, 0.5)|.
    EXPECT_TRUE(near(planes[0].normal, normalized(Vec3(0.5f, 0, -1))));
    EXPECT_TRUE(near(planes[1].normal, normalized(Vec3(0.5f, 0, 1))));
    // Left: cross(normalize(1, 2, 0), (0, 0, 1)) = (2, -1, 0) / |(1, 2, 0)|.
    EXPECT_TRUE(near(planes[2].normal, normalized(Vec3(2, -1, 0))));
    EXPECT_TRUE(near(planes[3].normal, normalized(Vec3(2, 1, 0))));
}

struct CullCase {
    const char* name;
    std::vector<Vec3> corners;
    bool kept;
};

TEST(CullScene, KeepsOrDropsPolygons) {
    // Leaving out the factor h, a corner's value is x - z for the top plane and x - y for the left
    // one. Straddling: 10 - 5 = 5 for the first corner keeps the polygon, though the others are at
    // -20 and -19. On the top plane: 10 - 10 = 0 counts as inside. The polygon around the axis has
    // a corner at -1 + 5 = 4 for each plane, so it stays although it is wholly behind the camera.
    const CullCase cases[] = {
        {"vertex straight ahead", {{10, 0, 0}, {10, 1, 1}, {10, 0, 1}}, true},
        {"behind the camera", {{-10, 0, 0}, {-10, 1, 0}, {-11, 0, 0}}, false},
        {"above the top plane", {{10, 0, 20}, {10, 1, 20}, {11, 0, 20}}, false},
        {"below the bottom plane", {{10, 0, -20}, {10, 1, -20}, {11, 0, -20}}, false},
        {"left of the left plane", {{10, 20, 0}, {10, 21, 0}, {11, 20, 0}}, false},
        {"right of the right plane", {{10, -20, 0}, {10, -21, 0}, {11, -20, 0}}, false},
        {"straddling the left plane", {{10, 5, 0}, {10, 30, 0}, {11, 30, 0}}, true},
        {"on the top plane", {{10, 0, 10}, {20, 0, 40}, {20, 1, 40}}, true},
        {"surrounding the axis behind the camera", {{-1, 0, -5}, {-1, -5, 0}, {-1, 0, 5}, {-1, 5, 0}}, true},
        {"no corners", {}, false},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.polygons = {polygonWith(c.corners, 1)};
        Scene visible = cullScene(scene, axisCamera());
        EXPECT_EQ(visible.polygons.size(), c.kept ? 1u : 0u);
    }
}

Scene threePolygonScene() {
    Scene scene;
    // The second camera looks along +y, so its right is +x and a copy that mixed the two up would
    // show.
    scene.cameras = {axisCamera(), Camera::lookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1})};
    // All three in view; only the first and the third are solid.
    scene.polygons = {polygonWith({{10, 0, 0}, {10, 1, 0}, {11, 0, 0}}, 1, true),
                      polygonWith({{20, 0, 0}, {20, 1, 0}, {21, 0, 0}}, 2, false),
                      polygonWith({{30, 0, 0}, {30, 1, 0}, {31, 0, 0}}, 3, true)};
    Light light;
    light.position = {1, 2, 3};
    light.intensity = 300;
    SpotLight spot;
    spot.position = {4, 5, 6};
    spot.cutoff = -0.5f;
    scene.lights.pointLights = {light, light};
    scene.lights.pointLights[1].intensity = 200;
    scene.lights.spotLights = {spot};
    scene.lights.ambient = 0.25f;
    scene.textures.resize(2);
    scene.textures[0].width = 7;
    scene.textures[1].width = 9;
    return scene;
}

TEST(CullScene, ReversesKeptPolygonsAndCarriesOnlyTextures) {
    Scene scene = threePolygonScene();
    // A polygon behind the camera in the middle of the list drops out without disturbing the order.
    scene.polygons.insert(scene.polygons.begin() + 1, polygonWith({{-10, 0, 0}, {-10, 1, 0}, {-11, 0, 0}}, 9));
    Scene visible = cullScene(scene, axisCamera());
    // The insertion makes the source tags 1, 9, 2, 3, so tag 3 sits at index 3 there and comes
    // first here. Tag 2 survives although it is not solid.
    EXPECT_EQ(tags(visible.polygons), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(visible.polygons[0].vertices, scene.polygons[3].vertices);
    EXPECT_EQ(visible.polygons[0].edgePlanes.size(), 3u);
    ASSERT_EQ(visible.textures.size(), 2u);
    EXPECT_EQ(visible.textures[0].width, 7);
    EXPECT_EQ(visible.textures[1].width, 9);
    EXPECT_TRUE(visible.cameras.empty());
    EXPECT_TRUE(visible.lights.pointLights.empty());
    EXPECT_TRUE(visible.lights.spotLights.empty());
    EXPECT_EQ(visible.lights.ambient, 0.0f);
}

TEST(CopyCasterScene, ReversesSolidPolygonsAndDropsTextures) {
    const Scene scene = threePolygonScene();
    Scene casters = copyCasterScene(scene);
    EXPECT_EQ(tags(casters.polygons), (std::vector<int>{3, 1}));
    EXPECT_TRUE(casters.textures.empty());
    ASSERT_EQ(casters.cameras.size(), 2u);
    EXPECT_EQ(casters.cameras[0].right, Vec3(0, -1, 0));
    EXPECT_EQ(casters.cameras[1].right, Vec3(1, 0, 0));
    ASSERT_EQ(casters.lights.pointLights.size(), 2u);
    EXPECT_EQ(casters.lights.pointLights[0].intensity, 300.0f);
    EXPECT_EQ(casters.lights.pointLights[1].intensity, 200.0f);
    ASSERT_EQ(casters.lights.spotLights.size(), 1u);
    EXPECT_EQ(casters.lights.spotLights[0].position, Vec3(4, 5, 6));
    EXPECT_EQ(casters.lights.spotLights[0].cutoff, -0.5f);
    EXPECT_EQ(casters.lights.ambient, 0.25f);
}

TEST(CopyCasterScene, ALargeListCopiedInPiecesKeepsTheOrderAndTheVertices) {
    Scene scene;
    std::vector<int> expected;
    for (int i = 0; i < 5000; ++i) {
        const float x = static_cast<float>(i);
        // The tag equals the index, which lets the last loop find the source of a copy. Multiples
        // of 3 are not solid, so 3333 of the 5000 remain, starting 4999, 4997, 4996.
        scene.polygons.push_back(polygonWith({{x, 0, 0}, {x, 1, 0}, {x + 1, 0, 0}}, i, i % 3 != 0));
    }
    for (int i = 4999; i >= 0; --i)
        if (i % 3 != 0) expected.push_back(i);
    const Scene casters = copyCasterScene(scene);
    // Stops the test on a mismatch, since the tags serve as indexes into the source list next.
    ASSERT_EQ(tags(casters.polygons), expected);
    for (const Polygon& p : casters.polygons) {
        const Polygon& source = scene.polygons[static_cast<size_t>(p.material.textureIndex)];
        ASSERT_EQ(p.vertices, source.vertices);
        ASSERT_EQ(p.edgePlanes.size(), source.edgePlanes.size());
    }
}

// cullScene drops this same triangle as behind the camera; here it has to stay, as geometry out of
// view can still block light.
TEST(CopyCasterScene, KeepsPolygonsOutsideTheView) {
    Scene scene;
    scene.polygons = {polygonWith({{-10, 0, 0}, {-10, 1, 0}, {-11, 0, 0}}, 1)};
    EXPECT_EQ(copyCasterScene(scene).polygons.size(), 1u);
}

}  // namespace

}  // namespace levelray

namespace levelray {

namespace {

// The plan view's box: x from 0 to 100, y from 0 to 100, seen from above.
TEST(CullScene, APlanViewKeepsWhatLiesInsideItsBox) {
    const Camera camera = Camera::planView({{0, 0, 0}, {100, 100, 50}}, 10, 10);
    // Only the sides bound a plan view: z = -900 is far under the box's lowest z of 0 and is still
    // kept.
    const CullCase cases[] = {
        {"inside", {{10, 10, 0}, {10, 20, 0}, {20, 10, 0}}, true},
        {"far below, still inside the sides", {{10, 10, -900}, {10, 20, -900}, {20, 10, -900}}, true},
        {"beyond +x", {{110, 10, 0}, {110, 20, 0}, {120, 10, 0}}, false},
        {"beyond -x", {{-20, 10, 0}, {-20, 20, 0}, {-10, 10, 0}}, false},
        {"beyond +y", {{10, 110, 0}, {10, 120, 0}, {20, 110, 0}}, false},
        {"beyond -y", {{10, -20, 0}, {10, -10, 0}, {20, -20, 0}}, false},
        {"straddling the +x side", {{90, 10, 0}, {90, 20, 0}, {130, 10, 0}}, true},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.polygons = {polygonWith(c.corners, 1)};
        EXPECT_EQ(cullScene(scene, camera).polygons.size(), c.kept ? 1u : 0u);
    }
}

// Seen from above, the sky's brushes would hide the rooms under them: a plan
// view leaves the sky out, a camera in the level keeps it.
TEST(CullScene, APlanViewLeavesTheSkyOut) {
    Scene scene;
    Polygon sky = polygonWith({{10, 10, 40}, {10, 20, 40}, {20, 10, 40}}, 2);
    sky.material.sky = true;
    scene.polygons = {polygonWith({{10, 10, 0}, {10, 20, 0}, {20, 10, 0}}, 1), sky};
    EXPECT_EQ(tags(cullScene(scene, Camera::planView({{0, 0, 0}, {100, 100, 50}}, 10, 10)).polygons),
              std::vector<int>{1});
    // Looks straight down on both triangles. The sky one is 60 units away, where the view reaches
    // 60 to each side, so both are in view and come back reversed.
    Camera above = axisCamera();
    above.position = {15, 15, 100};
    above.forward = {0, 0, -1};
    above.up = {0, 1, 0};
    above.right = {1, 0, 0};
    EXPECT_EQ(tags(cullScene(scene, above).polygons), (std::vector<int>{2, 1}));
}

}  // namespace

}  // namespace levelray
