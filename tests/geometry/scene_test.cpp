/*
 * Checks that copying a Scene, by construction or by assignment, gives an independent copy with
 * its elements in order. sampleScene builds equal scenes on each call, so one can be copied and
 * then altered while another stays as the reference. expectSameScene compares two scenes list by
 * list and hands each pair of polygons to expectSamePolygon.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/polygon.h"
#include "tests/support/geometry_fixtures.h"

namespace levelray {

namespace {

void expectSamePolygon(const Polygon& a, const Polygon& b) {
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normal, b.normal);
    EXPECT_EQ(a.point, b.point);
    // The sizes are asserted because the loop indexes both vectors by the length of the first. A
    // failed ASSERT leaves only this helper, and the caller carries on.
    ASSERT_EQ(a.edgePlanes.size(), b.edgePlanes.size());
    for (size_t i = 0; i < a.edgePlanes.size(); ++i) {
        EXPECT_EQ(a.edgePlanes[i].normal, b.edgePlanes[i].normal);
        EXPECT_EQ(a.edgePlanes[i].point, b.edgePlanes[i].point);
    }
    EXPECT_EQ(a.material.textureIndex, b.material.textureIndex);
    EXPECT_EQ(a.material.sky, b.material.sky);
    EXPECT_EQ(a.solid, b.solid);
}

void expectSameScene(const Scene& a, const Scene& b) {
    ASSERT_EQ(a.cameras.size(), b.cameras.size());
    for (size_t i = 0; i < a.cameras.size(); ++i) {
        EXPECT_EQ(a.cameras[i].position, b.cameras[i].position);
        EXPECT_EQ(a.cameras[i].forward, b.cameras[i].forward);
        EXPECT_EQ(a.cameras[i].upScale, b.cameras[i].upScale);
    }
    ASSERT_EQ(a.polygons.size(), b.polygons.size());
    for (size_t i = 0; i < a.polygons.size(); ++i) {
        // Adds the polygon's index to failures reported inside expectSamePolygon, which cannot
        // know it.
        SCOPED_TRACE(i);
        expectSamePolygon(a.polygons[i], b.polygons[i]);
    }
    ASSERT_EQ(a.lights.pointLights.size(), b.lights.pointLights.size());
    for (size_t i = 0; i < a.lights.pointLights.size(); ++i)
        EXPECT_EQ(a.lights.pointLights[i].position, b.lights.pointLights[i].position);
    ASSERT_EQ(a.lights.spotLights.size(), b.lights.spotLights.size());
    for (size_t i = 0; i < a.lights.spotLights.size(); ++i) {
        EXPECT_EQ(a.lights.spotLights[i].position, b.lights.spotLights[i].position);
        EXPECT_EQ(a.lights.spotLights[i].direction, b.lights.spotLights[i].direction);
    }
    EXPECT_EQ(a.lights.ambient, b.lights.ambient);
    ASSERT_EQ(a.textures.size(), b.textures.size());
    for (size_t i = 0; i < a.textures.size(); ++i) {
        EXPECT_EQ(a.textures[i].width, b.textures[i].width);
        EXPECT_EQ(a.textures[i].pixels, b.textures[i].pixels);
        EXPECT_EQ(a.textures[i].fullbright, b.textures[i].fullbright);
    }
}

// Elements of one list differ from each other, for example upScale 0.5, 1.5 and 2.5, so a copy in
// the wrong order shows.
Scene sampleScene() {
    Scene scene;
    for (int i = 0; i < 3; ++i) {
        Camera camera = Camera::lookAt({float(i), 0, 0}, {0, 1, 0}, {0, 0, 1});
        camera.upScale = 0.5f + i;
        scene.cameras.push_back(camera);
    }
    Material material;
    material.textureIndex = 1;
    material.sky = true;
    scene.polygons.push_back(preparePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 0, 1}, material));
    scene.polygons.push_back(preparePolygon({{5, 0, 0}, {0, 0, 0}, {0, 0, 5}}, {0, 1, 0}, Material()));
    scene.polygons[1].solid = true;
    for (int i = 0; i < 2; ++i) {
        Light light;
        light.position = {float(i), 1, 2};
        scene.lights.pointLights.push_back(light);
        SpotLight spot;
        spot.position = {3, float(i), 4};
        spot.direction = {0, 0, -1};
        scene.lights.spotLights.push_back(spot);
    }
    scene.lights.ambient = 0.125f;
    for (int i = 0; i < 2; ++i) {
        Texture texture;
        texture.width = 2;
        texture.height = 1;
        // Two pixels of four bytes make a row of 8 bytes; fullbright holds one entry for each
        // pixel.
        texture.rowStride = 8;
        texture.pixels = {uint8_t(i), 2, 3, 255, 5, 6, 7, 255};
        texture.fullbright = {uint8_t(i), 1};
        scene.textures.push_back(texture);
    }
    return scene;
}

TEST(Scene, CopiesAreDeepAndKeepOrder) {
    Scene source = sampleScene();
    // Built afresh rather than copied from source, so it cannot share storage with it even if
    // copying were shallow.
    const Scene reference = sampleScene();
    Scene copied(source);
    Scene assigned;
    // Assigning over five existing polygons shows that the old contents go: two must remain.
    assigned.polygons.resize(5);
    assigned = source;

    // Changing the source afterwards leaves both copies as they were.
    source.polygons[0].vertices[2] = {9, 9, 9};
    // These values sit in vectors inside the elements, where a shallow copy would still share
    // them.
    source.polygons[1].edgePlanes[0].normal = {9, 9, 9};
    source.textures[1].pixels[0] = 99;
    source.textures[0].fullbright[1] = 0;
    // Shortens the list itself; both copies must keep three cameras.
    source.cameras.pop_back();
    source.lights.spotLights[0].position = {9, 9, 9};

    {
        // The braces end the trace with the block, so a failure names only the copy being
        // compared.
        SCOPED_TRACE("copy construction");
        expectSameScene(copied, reference);
    }
    {
        SCOPED_TRACE("copy assignment");
        expectSameScene(assigned, reference);
    }
}

}  // namespace

}  // namespace levelray
