/*
 * Builds small levels in memory with a LevelWriter, loads them into a Scene and checks the
 * polygons, textures, lights and cameras that come out. In each test textures are added before the
 * faces that use them, because a face names its texture by the index the writer returned. Faces
 * added before the first beginModel belong to the world, and later ones to the model begun last,
 * which an entity then names as "*n". The order of entities matters too: several checks pin the
 * order of the scene's lists, which partly run against the order of the text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/level_fixtures.h"
#include "geometry/cull.h"
#include "level/texture.h"
#include "light/full_light.h"
#include "tests/support/expect_near.h"

namespace levelray {

using namespace fixtures;

namespace {

// One texture index for each polygon, in scene order. Comparing the list with an expected one
// checks at once how many faces were made, whose they are and where they stand, provided the world
// and each model have a texture of their own, as in the tests that call this.
std::vector<int32_t> textureSequence(const Scene& scene) {
    std::vector<int32_t> result;
    for (const Polygon& polygon : scene.polygons) result.push_back(polygon.material.textureIndex);
    return result;
}

}  // namespace

// The room gives six faces, the plat's single face one and the door's box six. Read from last to
// first, the entities that count name plat, plat again and then door; with plat reduced to one
// copy, the expected list is six wall, one plat, six door, 13 in all.
TEST(SceneAssembly, WorldFirstThenBrushModelsInReverseEntityOrder) {
    LevelWriter writer;
    int32_t world = writer.addSolidTexture("wall", 16, 16, 1);
    int32_t door = writer.addSolidTexture("door", 16, 16, 2);
    int32_t plat = writer.addSolidTexture("plat", 16, 16, 3);
    addRoom(writer, world);
    // Starts a new model: the box that follows goes into it and not into the world. The number
    // returned is the one an entity writes after the star.
    int32_t doorModel = writer.beginModel();
    writer.addBox(Vec3(0, 0, 0), Vec3(16, 16, 16), door, Facing::outward);
    int32_t platModel = writer.beginModel();
    writer.addFace({{0, 0, -64}, {0, 32, -64}, {32, 32, -64}, {32, 0, -64}}, plat);
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(doorModel)}});
    writer.addEntity({{"classname", "func_plat"}, {"model", "*" + std::to_string(platModel)}});
    writer.addEntity({{"classname", "trigger_once"}, {"model", "*1"}});  // not drawn: not a func_ entity
    writer.addEntity({{"classname", "func_wall"}, {"model", "*7"}});     // no such model: adds nothing
    // A negative number has to be refused as well as one past the end, or it would index before
    // the first model.
    writer.addEntity({{"classname", "func_wall"}, {"model", "*-1"}});
    writer.addEntity({{"classname", "func_wall"}, {"model", "*2"}});  // the same model twice
    Scene scene = build(writer);

    // A model named twice is made once, where its last copy would stand
    // (func_plat's): the copy the nearest hit keeps among equals.
    std::vector<int32_t> expected(6, world);
    expected.push_back(plat);
    for (int i = 0; i < 6; ++i) expected.push_back(door);
    EXPECT_EQ(textureSequence(scene), expected);
}

// Two models in one plane, one named before and after the other: the copy
// kept is the one whose face the nearest hit took when every copy was made.
TEST(SceneAssembly, AModelNamedTwiceKeepsTheCopyThatWinsTies) {
    LevelWriter writer;
    const int32_t world = writer.addSolidTexture("wall", 16, 16, 1);
    const int32_t red = writer.addSolidTexture("red", 16, 16, 2);
    const int32_t blue = writer.addSolidTexture("blue", 16, 16, 3);
    addRoom(writer, world);
    const std::vector<Vec3> quad = {{0, 0, -64}, {0, 32, -64}, {32, 32, -64}, {32, 0, -64}};
    const std::string a = "*" + std::to_string(writer.beginModel());
    writer.addFace(quad, red);
    const std::string b = "*" + std::to_string(writer.beginModel());
    writer.addFace(quad, blue);
    writer.addEntity({{"classname", "worldspawn"}});
    // Read from last to first, these entities ask for a, b, a. Keeping the last copy of a leaves
    // b, a; of two equal distances the nearest hit takes the later polygon, so red shows. Keeping
    // the first copy would leave a, b and show blue.
    for (const std::string& model : {a, b, a}) writer.addEntity({{"classname", "func_wall"}, {"model", model}});
    const Scene scene = build(writer);
    ASSERT_EQ(scene.polygons.size(), 8u);
    // Starts 64 units above the middle of both quads, which face up towards it, so the two hits
    // tie at exactly 64 and only the polygon order can decide.
    const Ray down{Vec3(16, 16, 0), Vec3(0, 0, -1)};
    // The up vector is x because the view runs straight down, where z would be parallel to it. The
    // hit's index counts into the culled scene's own polygons, so it must be looked up in visible
    // and not in scene.
    const Scene visible = cullScene(scene, Camera::lookAt(down.origin, down.direction, Vec3(1, 0, 0)));
    HitInfo hit;
    const int index = visible.nearestHit(down, 1e30f, &hit);
    ASSERT_GE(index, 0);
    EXPECT_FLOAT_EQ(hit.distance, 64.0f);
    EXPECT_EQ(visible.polygons[size_t(index)].material.textureIndex, red);
}

TEST(SceneAssembly, BrushModelValuesThatNameNoModelAddNothing) {
    // Only "*n" with n of 1 or more names a brush model of the file. The
    // ammo boxes of the mission packs are func_walls naming model files;
    // read as model 0 they repeated the whole world.
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    const int32_t door = writer.addSolidTexture("door", 16, 16, 2);
    addRoom(writer, wall);
    const int32_t model = writer.beginModel();
    writer.addBox(Vec3(0, 0, 0), Vec3(16, 16, 16), door, Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    // A path, the world's own number, digits without a star, an empty value, a bare star, letters
    // after the star and another model file. "1" is the sharpest case: model 1 exists, so only the
    // missing star keeps it out.
    for (const char* value : {"maps/b_x.bsp", "*0", "0", "1", "", "*", "*abc", "progs/ammo.mdl"})
        writer.addEntity({{"classname", "func_wall"}, {"model", value}});
    Scene scene = build(writer);
    EXPECT_EQ(textureSequence(scene), std::vector<int32_t>(6, wall));

    // The counterpart: the same writer, built again with one valid name added, gives six room
    // faces and six of the box. This shows the model was there all along, so the eight entities
    // before it were turned down for their values alone.
    writer.addEntity({{"classname", "func_wall"}, {"model", "*" + std::to_string(model)}});
    scene = build(writer);
    EXPECT_EQ(scene.polygons.size(), 12u);
}

TEST(SceneAssembly, CornersAndNormalsFollowTheFaces) {
    // Neighbouring faces share edges, so corners come from forward and
    // backward surfedges; faces facing down an axis use side 1 of their plane.
    const std::vector<std::vector<Vec3>> corners = {
        {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}},        // up
        {{64, 0, 0}, {64, 64, 0}, {128, 64, 0}, {128, 0, 0}},    // up, shares an edge with the first
        {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}},        // down, the first face's back
        {{-8, 0, 0}, {-8, 64, 0}, {-8, 32, 64}},                 // -x
    };
    // One normal for each face above. The third face has the first one's corners in the opposite
    // order, which is what turns its normal from +z to -z.
    const Vec3 normals[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}};
    LevelWriter writer;
    int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    for (const auto& face : corners) writer.addFace(face, wall);
    writer.addBox(Vec3(-32, -32, -32), Vec3(32, 32, 32), wall, Facing::outward);
    writer.addBox(Vec3(-256, -256, -128), Vec3(256, 256, 128), wall, Facing::inward);
    writer.addEntity({{"classname", "worldspawn"}});
    Scene scene = build(writer);

    // Four loose faces, then six of the outward box and six of the inward one, in the order they
    // were added.
    ASSERT_EQ(scene.polygons.size(), 16u);
    for (size_t i = 0; i < corners.size(); ++i) {
        // The vectors are compared element by element, so the starting corner and the winding must
        // both survive the way through edges and surfedges, not just the set of corners.
        EXPECT_EQ(scene.polygons[i].vertices, corners[i]) << "face " << i;
        EXPECT_EQ(scene.polygons[i].normal, normals[i]) << "face " << i;
    }
    // The order in which addBox writes its sides. Faces 4 to 9 are the outward box; faces 10 to 15
    // are the inward one and use the same list negated, so face 10 expects -outward[0], which is
    // +x.
    const Vec3 outward[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (size_t i = 4; i < 16; ++i) {
        const Polygon& polygon = scene.polygons[i];
        EXPECT_EQ(polygon.normal, i < 10 ? outward[i - 4] : -outward[i - 10]) << "face " << i;
        // Clockwise seen from the front: every corner lies on the inner side of each edge plane.
        for (const EdgePlane& edge : polygon.edgePlanes)
            for (const Vec3& corner : polygon.vertices)
                EXPECT_GE(dot(corner - edge.point, edge.normal), -1e-4f) << "face " << i;
        // The name "wall" marks neither a liquid nor a sky, so these faces must block and must not
        // be drawn as sky.
        EXPECT_TRUE(polygon.solid);
        EXPECT_FALSE(polygon.material.sky);
    }
}

TEST(SceneAssembly, FacesWithFewerThanThreeCornersAreLeftOut) {
    LevelWriter writer;
    int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    addRoom(writer, wall);
    bspwriter::FaceDesc face;
    face.texture = wall;
    // Given by hand, since fewer than three corners span no plane from which a normal could be
    // worked out.
    face.normal = Vec3(0, 0, 1);
    writer.addFace(face);  // no corner
    face.corners = {{1, 2, 3}};
    writer.addFace(face);
    face.corners = {{1, 2, 3}, {4, 5, 6}};
    writer.addFace(face);
    writer.addFace({{0, 0, 0}, {0, 8, 0}, {8, 8, 0}}, wall);
    writer.addEntity({{"classname", "worldspawn"}});
    Scene scene = build(writer);
    // Six room faces and the triangle. The three short faces leave no empty polygons behind, so
    // the triangle follows the room directly at index 6.
    ASSERT_EQ(scene.polygons.size(), 7u);
    EXPECT_EQ(scene.polygons[6].vertices.size(), 3u);
}

TEST(SceneAssembly, TextureFlagsAndPlaceholders) {
    LevelWriter writer;
    int32_t sky = writer.addSolidTexture("sky4", 32, 16, 5);
    int32_t water = writer.addSolidTexture("*water0", 16, 16, 6);
    int32_t missing = writer.addMissingTexture();
    int32_t wall = writer.addSolidTexture("wall", 16, 8, 7);
    // Two entries that are present in the file but cannot be shown: one has no width and the other
    // is a sky only one texel wide. Their faces fall back to the placeholder just as those of the
    // missing entry do.
    int32_t empty = writer.addSolidTexture("empty", 0, 16, 0);
    int32_t thinSky = writer.addSolidTexture("skythin", 1, 16, 0);
    // Carries both marks: the leading star makes it a liquid, and "sky" further on in the name
    // must not make it a sky.
    int32_t liquidSky = writer.addSolidTexture("*sky", 16, 16, 0);
    BoxTextures sides = {sky, water, missing, wall, empty, thinSky};
    writer.addBox(Vec3(-64, -64, -64), Vec3(64, 64, 64), sides, Facing::inward);
    writer.addFace({{0, 0, 0}, {0, 8, 0}, {8, 8, 0}}, liquidSky);
    writer.addEntity({{"classname", "worldspawn"}});
    Scene scene = build(writer);

    // Entries that are never decoded keep their place in the list, so the texture numbers of the
    // file stay valid as indices.
    ASSERT_EQ(scene.textures.size(), 7u);
    ASSERT_EQ(scene.polygons.size(), 7u);
    // Every entry that shows the placeholder shares one decoded copy, the
    // first such entry's; the flags still follow each face's own entry.
    struct Expected {
        // The rows follow the box sides -x, +x, -y, +y, -z, +z and then the loose face. Face 5
        // uses thinSky: its index is that of missing, where the shared checker lies, while its sky
        // flag still comes from its own name.
        int32_t texture;
        bool sky, solid, placeholder;
    } expected[] = {{sky, true, true, false},      {water, false, false, false},  {missing, false, true, true},
                    {wall, false, true, false},    {missing, false, true, true},  {missing, true, true, true},
                    {liquidSky, false, false, false}};
    const Texture checker = makeCheckerTexture();
    for (size_t i = 0; i < 7; ++i) {
        const Polygon& polygon = scene.polygons[i];
        const Expected& e = expected[i];
        EXPECT_EQ(polygon.material.textureIndex, e.texture) << "face " << i;
        EXPECT_EQ(polygon.material.sky, e.sky) << "face " << i;
        EXPECT_EQ(polygon.solid, e.solid) << "face " << i;
        const Texture& texture = scene.textures[size_t(e.texture)];
        if (e.placeholder) {
            EXPECT_EQ(texture.width, checker.width) << "face " << i;
            EXPECT_EQ(texture.pixels, checker.pixels) << "face " << i;
            EXPECT_EQ(texture.fullbright, checker.fullbright) << "face " << i;
        } else {
            EXPECT_NE(texture.pixels, checker.pixels) << "face " << i;
        }
    }
    // 16 by 8 on purpose: a square texture would not show width and height being swapped.
    EXPECT_EQ(scene.textures[size_t(wall)].width, 16);
    EXPECT_EQ(scene.textures[size_t(wall)].height, 8);
    // Faces of these two entries point at the copy held by missing, so a second checker here would
    // be wasted memory.
    EXPECT_TRUE(scene.textures[size_t(empty)].pixels.empty());
    EXPECT_TRUE(scene.textures[size_t(thinSky)].pixels.empty());
}

TEST(SceneAssembly, MaterialTakesTheTexInfoAxes) {
    LevelWriter writer;
    int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    bspwriter::FaceDesc face;
    face.corners = {{0, 0, 0}, {0, 8, 0}, {8, 8, 0}};
    face.texture = wall;
    // Makes the writer use the axes below. All the numbers are exact in binary, so the material
    // can be compared without a tolerance.
    face.hasAxes = true;
    face.axes = {Vec3(1, 0.5f, 0), 3.0f, Vec3(0, -1, 0.25f), -7.5f};
    writer.addFace(face);
    writer.addEntity({{"classname", "worldspawn"}});
    Scene scene = build(writer);
    ASSERT_EQ(scene.polygons.size(), 1u);
    const Material& m = scene.polygons[0].material;
    EXPECT_EQ(m.sAxis, Vec3(1, 0.5f, 0));
    EXPECT_EQ(m.sOffset, 3.0f);
    EXPECT_EQ(m.tAxis, Vec3(0, -1, 0.25f));
    EXPECT_EQ(m.tOffset, -7.5f);
    EXPECT_EQ(m.tint, Vec3(0, 0, 0));
}

// Covers both kinds of light. A light becomes a spot light only if its target exists, has an
// origin and lies somewhere else; otherwise it stays a point light at full level. Missing keys
// take defaults: level 300 and a cone of 40 degrees.
TEST(SceneAssembly, LightRules) {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    // The world's level is scaled from 0..255 to 0..1, so 51 gives 0.2.
    writer.addEntity({{"classname", "worldspawn"}, {"light", "51"}});
    writer.addEntity({{"classname", "light"}, {"origin", "1 0 0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "2 0 0"}, {"light", "200"}});
    // There is no "light" key here, and the "_light" of 0 leaves the level at the default 300.
    writer.addEntity({{"classname", "light_torch_small_walltorch"}, {"origin", "3 0 0"}, {"_light", "0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "4 0 0"}, {"light", "-50"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 100"}, {"target", "first"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 0"}, {"target", "second"}, {"angle", "60"},
                      {"light", "150"}});
    writer.addEntity({{"classname", "light"}, {"origin", "5 0 0"}, {"target", "nowhere"}});
    writer.addEntity({{"classname", "light"}, {"origin", "6 0 0"}, {"target", "noorigin"}});
    // The target stands on the light itself, which leaves no direction to aim in.
    writer.addEntity({{"classname", "light"}, {"origin", "7 7 7"}, {"target", "itself"}});
    writer.addEntity({{"classname", "info_null"}, {"targetname", "first"}, {"origin", "0 0 0"}});
    writer.addEntity({{"classname", "info_null"}, {"targetname", "first"}, {"origin", "0 0 200"}});
    writer.addEntity({{"classname", "info_null"}, {"targetname", "second"}, {"origin", "0 30 0"}});
    writer.addEntity({{"classname", "info_null"}, {"targetname", "noorigin"}});
    writer.addEntity({{"classname", "info_null"}, {"targetname", "itself"}, {"origin", "7 7 7"}});
    Scene scene = build(writer);

    EXPECT_EQ(scene.lights.ambient, 51.0f / 255.0f);
    // Lights without a target come first, in text order (x of 1 to 4). Those whose target was of
    // no use follow in reverse order (7, 6, 5). The level -50 is kept as written, for intensity
    // and range alike.
    struct Point {
        float x, level;
    } points[] = {{1, 300}, {2, 200}, {3, 300}, {4, -50}, {7, 300}, {6, 300}, {5, 300}};
    ASSERT_EQ(scene.lights.pointLights.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const Light& light = scene.lights.pointLights[i];
        EXPECT_EQ(light.position.x, points[i].x) << "point light " << i;
        EXPECT_EQ(light.intensity, points[i].level) << "point light " << i;
        EXPECT_EQ(light.range, points[i].level) << "point light " << i;
        EXPECT_EQ(light.falloff, 1.0f);
        EXPECT_EQ(light.size, 16.0f);
    }

    // Spot lights come out in reverse entity order.
    ASSERT_EQ(scene.lights.spotLights.size(), 2u);
    // The second target light comes first. It aims from the origin to (0, 30, 0), hence +y at unit
    // length. The cutoff is the negated cosine of half the cone: 60 degrees gives -cos 30, about
    // -0.866.
    const SpotLight& wide = scene.lights.spotLights[0];
    EXPECT_EQ(wide.position, Vec3(0, 0, 0));
    EXPECT_EQ(wide.direction, Vec3(0, 1, 0));
    EXPECT_EQ(wide.intensity, 150.0f);
    // Compared exactly, so the test repeats the loader's arithmetic, including the short 3.1415f;
    // a more precise pi would give another float.
    EXPECT_EQ(wide.cutoff, -std::cos(((60.0f * 0.5f) * 3.1415f) / 180.0f));
    EXPECT_NEAR(wide.cutoff, -0.866f, 1e-3f);
    const SpotLight& narrow = scene.lights.spotLights[1];
    EXPECT_EQ(narrow.position, Vec3(0, 0, 100));
    // The first "first" lies below the light at z 100; the other, at z 200, would have turned the
    // direction to +z.
    EXPECT_EQ(narrow.direction, Vec3(0, 0, -1));  // the first "first" wins
    EXPECT_EQ(narrow.intensity, 300.0f);
    EXPECT_EQ(narrow.range, 300.0f);
    EXPECT_EQ(narrow.cutoff, -std::cos(((40.0f * 0.5f) * 3.1415f) / 180.0f));
}

// A room lit from above by a light that does not fade, a plate of a brush
// entity with these keys hanging between the light and the middle of the floor.
TEST(SceneAssembly, BrushEntitiesCastTheCompilersShadowsInFullLight) {
    using bspwriter::KeyValues;
    // One brush entity and whether its plate should block full light. The entity's model key is
    // added in the loop, because the number is known only once the plate is written.
    struct ShadowCase {
        const char* what;
        KeyValues entity;
        bool casts;
    };
    const std::vector<ShadowCase> cases = {
        {"a door", {{"classname", "func_door"}}, false},
        {"_shadow 1", {{"classname", "func_door"}, {"_shadow", "1"}}, true},
        {"shadow 1, without the underscore", {{"classname", "func_wall"}, {"shadow", "1"}}, true},
        {"_shadow 0", {{"classname", "func_wall"}, {"_shadow", "0"}}, false},
        {"_switchableshadow", {{"classname", "func_door"}, {"_switchableshadow", "1"}}, true},
        {"_shadowself", {{"classname", "func_wall"}, {"_shadowself", "1"}}, true},
        {"_shadowworldonly", {{"classname", "func_wall"}, {"_shadowworldonly", "1"}}, true},
        {"func_detail is world", {{"classname", "func_detail"}}, true},
        {"func_group is world", {{"classname", "func_group"}}, true},
        {"func_group with _shadow -1", {{"classname", "func_group"}, {"_shadow", "-1"}}, false},
    };
    for (const ShadowCase& c : cases) {
        LevelWriter writer;
        const int32_t wall = writer.addSolidTexture("wall", 16, 16, 150);
        writer.addBox(Vec3(-512, -512, 0), Vec3(512, 512, 512), wall, Facing::inward);
        const int32_t model = writer.beginModel();
        // In this corner order the plate faces down, so the light above meets its back; it must
        // cast a shadow even so.
        writer.addFace({{-32, -32, 100}, {32, -32, 100}, {32, 32, 100}, {-32, 32, 100}}, wall);
        writer.addEntity({{"classname", "worldspawn"}, {"_range", "1"}});
        KeyValues entity = c.entity;
        entity.push_back({"model", "*" + std::to_string(model)});
        writer.addEntity(entity);
        writer.addEntity({{"classname", "light"}, {"origin", "0 0 300"}, {"light", "200"}, {"delay", "3"}});
        writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 -400 200"}, {"mangle", "20 90 0"}});
        const std::vector<uint8_t> bytes = writer.build();
        Scene scene;
        ASSERT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "") << c.what;
        size_t plates = 0;
        for (const Polygon& p : scene.polygons) {
            // Picks out the plate by its height: the room's corners are at z 0 and 512, so no
            // other face passes.
            if (std::fabs(p.point.z - 100.0f) > 0.01f) continue;
            ++plates;
            EXPECT_EQ(p.castsShadow, c.casts) << c.what;
        }
        EXPECT_EQ(plates, 1u) << c.what;
        // Traced light keeps every solid face as a caster; full light only the compiler's.
        EXPECT_EQ(copyCasterScene(scene).polygons.size(), scene.polygons.size()) << c.what;
        // Seven faces in all. The compiled set drops the plate when it does not cast, leaving six,
        // while the traced set above keeps seven either way.
        const Scene casters = copyCasterScene(scene, Casters::compiled);
        EXPECT_EQ(casters.polygons.size(), scene.polygons.size() - (c.casts ? 0 : 1)) << c.what;
        const auto lighting = prepareFullRender(scene, casters, FullLightRays());
        // Asks for the light at the point of the floor straight below the lamp, where the plate at
        // z 100 covers it. Unfaded light falling at a right angle gives the full 200; a casting
        // plate leaves 0.
        const Vec3 floor = fullLightValue(*lighting, casters, Vec3(0, 0, 0), Vec3(0, 0, 1), FullLightRays{0, 0});
        EXPECT_NEAR(floor.x, c.casts ? 0.0f : 200.0f, 0.05f) << c.what;
    }
}

// Without the key the world's level is 0, unlike that of a light entity, which falls back to 300.
TEST(SceneAssembly, AmbientIsZeroWithoutAWorldLight) {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
    writer.addEntity({{"classname", "worldspawn"}, {"message", "no light"}});
    EXPECT_EQ(build(writer).lights.ambient, 0.0f);
}

// Mangle is pitch, yaw, roll in degrees, and a positive pitch looks down. For "30 45 0" the flat
// part is cos 30 = 0.866, split by yaw into 0.612 along x and y, and z is -sin 30 = -0.5.
TEST(SceneAssembly, CameraDirectionsFromMangle) {
    struct Case {
        const char* mangle;
        Vec3 direction;
    } cases[] = {
        {"0 0 0", {1, 0, 0}},
        {"90 0 0", {0, 0, -1}},
        {"0 180 0", {-1, 0, 0}},
        {"0 90 45", {0, 1, 0}},  // roll is not used
        {"30 45 0", {0.8660254f * 0.7071068f, 0.8660254f * 0.7071068f, -0.5f}},
        {"-45 -90 0", {0, -0.7071068f, 0.7071068f}},
    };
    for (const Case& c : cases) {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.addEntity({{"classname", "worldspawn"}});
        writer.addEntity({{"classname", "info_intermission"},
                          {"origin", bspwriter::vectorValue(Vec3(10, 20, 30))},
                          {"mangle", c.mangle}});
        Scene scene = build(writer);
        ASSERT_EQ(scene.cameras.size(), 1u);
        const Camera& camera = scene.cameras[0];
        EXPECT_EQ(camera.position, Vec3(10, 20, 30)) << c.mangle;
        expectNear(camera.forward, c.direction, 1e-3f, c.mangle);
        // Matters most for "90 0 0": looking straight down is parallel to the world's up axis,
        // where a plain cross product would vanish and normalising it would give no finite basis.
        EXPECT_TRUE(isFinite(camera.right) && isFinite(camera.up)) << c.mangle;
        // The angle is 60 degrees worked out with pi as 3.1415, so both scales are about 0.866.
        // They are compared exactly, hence the odd constant.
        EXPECT_EQ(camera.rightScale, std::tan(1.0471667f) * 0.5f);
        EXPECT_EQ(camera.upScale, std::tan(1.0471667f) * 0.5f);
    }
}

TEST(SceneAssembly, CameraSources) {
    auto camerasOf = [](const bspwriter::KeyValues& a, const bspwriter::KeyValues& b, const bspwriter::KeyValues& c) {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.addEntity({{"classname", "worldspawn"}});
        // An empty list stands for no entity, which lets a case use fewer than three.
        for (const auto* e : {&a, &b, &c})
            if (!e->empty()) writer.addEntity(*e);
        return build(writer).cameras;
    };
    const bspwriter::KeyValues start1 = {{"classname", "info_player_start"}, {"origin", "1 2 3"}, {"angle", "0"}};
    const bspwriter::KeyValues start2 = {{"classname", "info_player_start"}, {"origin", "4 5 6"}, {"angle", "90"}};
    const bspwriter::KeyValues view1 = {{"classname", "info_intermission"}, {"origin", "100 0 0"}};
    const bspwriter::KeyValues view2 = {{"classname", "info_intermission"}, {"origin", "200 0 0"}};

    // Intermission views in text order, player starts ignored.
    std::vector<Camera> cameras = camerasOf(view1, start1, view2);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].position, Vec3(100, 0, 0));
    EXPECT_EQ(cameras[1].position, Vec3(200, 0, 0));

    // Without them, the last player start at eye height, looking along its angle.
    cameras = camerasOf(start1, start2, {});
    ASSERT_EQ(cameras.size(), 1u);
    // The eye is 56 units above the origin of the start: z 6 becomes 62. Position (4, 5) shows
    // that the later start was taken.
    EXPECT_EQ(cameras[0].position, Vec3(4, 5, 62));
    expectNear(cameras[0].forward, Vec3(0, 1, 0), 1e-3f, "angle 90");
    EXPECT_EQ(cameras[0].forward.z, 0.0f);

    // Without any viewpoint, one camera at the origin with a usable basis.
    cameras = camerasOf({}, {}, {});
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].position, Vec3(0, 0, 0));
    // With no angles to go by, the basis must still be finite and the view direction of unit
    // length, or rays from this camera would be useless.
    EXPECT_TRUE(isFinite(cameras[0].forward) && isFinite(cameras[0].right) && isFinite(cameras[0].up));
    EXPECT_NEAR(length(cameras[0].forward), 1.0f, 1e-5f);
}

}  // namespace levelray
