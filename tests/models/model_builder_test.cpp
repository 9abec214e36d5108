/*
 * Builds small levels in memory, places alias, sprite and brush models in them and checks what the
 * scene gains. Placements go to addEntityModels, which asks a callback for the file behind each
 * name, settles the model for the given time and appends its polygons, textures and light or its
 * billboard to the scene. The level's own content keeps its place at the front, so tests note the
 * sizes beforehand and look for the models behind them. The returned report tells what was drawn
 * and what was left out. The last test checks the yaw of spinning models by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "bspwriter/modelwriter.h"
#include "level/loader.h"
#include "models/model_builder.h"
#include "tests/support/floor_level.h"

namespace levelray {

namespace {

using bspwriter::LevelWriter;
using Drop = EntityModelPlacement::Drop;
using fixtures::floorLevel;

// A model file as the library would hand it over.
std::shared_ptr<const ModelFile> modelFile(const modelwriter::AliasModelDesc& desc) {
    auto file = std::make_shared<ModelFile>();
    const std::vector<uint8_t> bytes = modelwriter::aliasModel(desc);
    // The reader returns its error as text, empty on success. EXPECT is used because ASSERT
    // returns from the function without a value, which does not compile in one that returns a
    // pointer.
    EXPECT_EQ(readAliasModel(bytes.data(), bytes.size(), file->alias), "");
    file->state = ModelFile::State::alias;
    file->shown = "game/progs/square.mdl";
    return file;
}

std::shared_ptr<const ModelFile> broken() {
    auto file = std::make_shared<ModelFile>();
    file->state = ModelFile::State::damaged;
    // The report joins these two as "shown: reason", so it names the path of the file and not the
    // name the entity asked for.
    file->shown = "q/progs/broken.mdl";
    file->reason = "version 7 (accepted: 6)";
    return file;
}

// Frame, spawn frame and the depth of the box below the origin keep their defaults; tests that
// need others set them on the result.
EntityModelPlacement placed(const char* file, const Vec3& origin, Drop drop = Drop::none, bool fullbright = false) {
    EntityModelPlacement p;
    p.file = file;
    p.origin = origin;
    p.drop = drop;
    p.fullbright = fullbright;
    return p;
}

TEST(ModelBuilder, TrianglesJoinTheSceneLitFromBelow) {
    Scene scene = floorLevel(80);
    const size_t levelPolygons = scene.polygons.size(), levelTextures = scene.textures.size();
    modelwriter::AliasModelDesc square = modelwriter::squareModel(8, 4, 10);
    square.flags = 16384;
    // Texel 5 takes the index that the flag makes see-through, while its neighbour 4 keeps an
    // ordinary one, so both outcomes can be checked below.
    square.skins[0].images[0][5] = 255;
    std::map<std::string, std::shared_ptr<const ModelFile>> files = {
        {"progs/square.mdl", modelFile(square)},
        {"progs/flame.mdl", modelFile(modelwriter::squareModel(8, 4, 10))},
        {"progs/broken.mdl", broken()},
    };
    auto fileOf = [&](const std::string& name) -> std::shared_ptr<const ModelFile> {
        auto found = files.find(name);
        // An unknown name gets a default ModelFile rather than a null pointer, and the report
        // counts that as missing.
        return found == files.end() ? std::make_shared<ModelFile>() : found->second;
    };
    // Of the eight, the first and third are drawn. The second starts 300 above the floor, more
    // than the 256 units a drop covers. Three placements name two missing files, and two share one
    // damaged file.
    const std::vector<EntityModelPlacement> placements = {
        placed("progs/square.mdl", Vec3(0, 0, 30), Drop::item),
        placed("progs/square.mdl", Vec3(0, 0, 300), Drop::item),  // falls out of the level
        placed("progs/flame.mdl", Vec3(-100, 0, 50), Drop::none, true),
        placed("progs/ogre.mdl", Vec3()),
        placed("progs/knight.mdl", Vec3()),
        placed("progs/ogre.mdl", Vec3()),
        placed("progs/broken.mdl", Vec3()),
        placed("progs/broken.mdl", Vec3()),
    };
    // Once the items have settled (they drop 0.3 s after the level's start).
    const EntityModelReport report = addEntityModels(scene, placements, fileOf, ModelBudget(), 2.0);
    EXPECT_EQ(report.drawn, 2);
    EXPECT_EQ(report.fellOut, 1);
    // Entities are counted one by one, but each name is listed once, in the order it first came
    // up: ogre, knight, ogre gives 3 entities and 2 names. The damaged file, placed twice, is
    // likewise reported once and does not add to the 3.
    EXPECT_EQ(report.missingEntities, 3);
    EXPECT_EQ(report.missing, (std::vector<std::string>{"progs/ogre.mdl", "progs/knight.mdl"}));
    EXPECT_EQ(report.damaged, (std::vector<std::string>{"q/progs/broken.mdl: version 7 (accepted: 6)"}));
    EXPECT_FALSE(report.pastBudget);
    // Each drawn square is two triangles, so two models give 4 polygons, and each of the two files
    // brings one texture.
    ASSERT_EQ(scene.polygons.size(), levelPolygons + 4);
    ASSERT_EQ(scene.textures.size(), levelTextures + 2);
    ASSERT_TRUE(scene.modelLights);
    ASSERT_EQ(scene.modelLights->triangles.size(), 4u);

    // The item lies on the floor, its square 4 units up, facing up.
    const Polygon& item = scene.polygons[levelPolygons];
    // This is an index into scene.modelLights->triangles, where the light of the corners is kept;
    // the first model triangle gets 0.
    EXPECT_EQ(item.modelTriangle, 0);
    for (const Vec3& corner : item.vertices) EXPECT_FLOAT_EQ(corner.z, 4.0f);
    EXPECT_GT(item.normal.z, 0.99f);
    // Its see-through texel (index 255 under flag 16384) and texture coordinates.
    ASSERT_TRUE(item.seeThrough);
    EXPECT_EQ(item.seeThrough->clear[5], 1);
    EXPECT_EQ(item.seeThrough->clear[4], 0);
    // The settled item has its origin at (0, 0, 0), so this point in the level is the square's own
    // corner at (8, 8).
    const std::pair<float, float> uv = item.material.textureCoordinates(Vec3(8, 8, 4));
    EXPECT_NEAR(uv.first, 3.0f, 1e-4f);
    EXPECT_NEAR(uv.second, 3.0f, 1e-4f);
    // Lit by the floor's 82.5 (three channels below the cap of 288) and the
    // shade of its upward normal against light from ahead and above: 1 +
    // cos 45 degrees.
    const float expected = 82.5f * (1.0f + std::sqrt(0.5f)) / 100.0f;
    // 82.5 * 1.7071 / 100 is about 1.408. The floor's light is grey, so the channels must agree
    // exactly.
    const Vec3 light = scene.modelLights->triangles[0].light[0];
    EXPECT_NEAR(light.x, expected, 1e-4f);
    EXPECT_EQ(light.x, light.z);
    // The flame: every texel glows by itself.
    const Texture& flame = scene.textures.back();
    for (uint8_t glows : flame.fullbright) EXPECT_EQ(glows, 1);

    // Brighter light is capped: 3 x 103.125 comes down to 288, 96 a channel.
    Scene bright = floorLevel(100);
    addEntityModels(bright, {placed("progs/square.mdl", Vec3(0, 0, 0))}, fileOf);
    ASSERT_TRUE(bright.modelLights);
    // 3 * 103.125 = 309.375 is scaled by 288 / 309.375, which leaves 96 a channel and a light of
    // about 1.639.
    EXPECT_NEAR(bright.modelLights->triangles[0].light[0].y, 96.0f * (1.0f + std::sqrt(0.5f)) / 100.0f, 1e-4f);
}

TEST(ModelBuilder, OnSeamCornersOfBackFacingTrianglesTakeTheBackHalf) {
    Scene scene = floorLevel(100);
    const size_t first = scene.polygons.size();
    modelwriter::AliasModelDesc square = modelwriter::squareModel(8, 4, 10);
    // Both triangles use corner 2, so the same corner must come out with two different s values,
    // depending on which way its triangle faces.
    square.texCoords[2].onSeam = 0x20;
    square.triangles[1].facesFront = 0;  // corners 0, 3, 2
    const auto file = modelFile(square);
    addEntityModels(scene, {placed("progs/square.mdl", Vec3(0, 0, 0))}, [&](const std::string&) { return file; });
    ASSERT_EQ(scene.polygons.size(), first + 2);
    // Corner 2 at (8, 8): s 3 in the front-facing triangle, 3 + 4 / 2 in the back-facing one.
    EXPECT_NEAR(scene.polygons[first].material.textureCoordinates(Vec3(8, 8, 4)).first, 3.0f, 1e-4f);
    EXPECT_NEAR(scene.polygons[first + 1].material.textureCoordinates(Vec3(8, 8, 4)).first, 5.0f, 1e-4f);
    // The corner at (-8, 8) is not on the seam and keeps s 0, even though its triangle faces back.
    EXPECT_NEAR(scene.polygons[first + 1].material.textureCoordinates(Vec3(-8, 8, 4)).first, 0.0f, 1e-4f);
}

TEST(ModelBuilder, SpritesStandWhereTheyArePlacedFullyBright) {
    Scene scene = floorLevel(100);
    auto file = std::make_shared<ModelFile>();
    modelwriter::SpriteDesc desc;
    desc.left = -1;
    desc.top = 2;
    desc.width = 2;
    desc.height = 2;
    desc.pixels = {1, 255, 3, 4};
    const std::vector<uint8_t> bytes = modelwriter::sprite(desc);
    ASSERT_EQ(readSpriteModel(bytes.data(), bytes.size(), file->sprite), "");
    file->state = ModelFile::State::sprite;
    const EntityModelReport report =
        addEntityModels(scene, {placed("progs/s_light.spr", Vec3(5, 6, 7), Drop::none, true)},
                        [&](const std::string&) { return file; });
    EXPECT_EQ(report.drawn, 1);
    ASSERT_EQ(scene.billboards.size(), 1u);
    // The origin stays where the entity was placed; left and top are carried over from the sprite
    // as offsets, not added to it.
    const Billboard& b = scene.billboards[0];
    EXPECT_EQ(b.origin, Vec3(5, 6, 7));
    EXPECT_EQ(b.left, -1.0f);
    EXPECT_EQ(b.top, 2.0f);
    EXPECT_EQ(b.width, 2.0f);
    ASSERT_TRUE(b.seeThrough);
    // Only the second pixel holds index 255, so only it is clear. The glow below covers all four
    // pixels, the clear one included.
    EXPECT_EQ(b.seeThrough->clear, (std::vector<uint8_t>{0, 1, 0, 0}));
    const Texture& t = scene.textures.at(size_t(b.textureIndex));
    EXPECT_EQ(t.fullbright, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// A health box of its own level file: a 32-unit cube from the origin up,
// its texture and its own light samples (all 60).
std::shared_ptr<const ModelFile> healthBox(bool lit) {
    LevelWriter w;
    const int32_t texture = w.addSolidTexture("box", 16, 16, 40);
    w.addBox(Vec3(0, 0, 0), Vec3(32, 32, 32), texture, bspwriter::Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    std::vector<uint8_t> bytes = w.build();
    if (lit) {
        LevelWriter l;
        const int32_t t = l.addSolidTexture("box", 16, 16, 40);
        // A side of 32 units has 32 / 16 + 1 = 3 samples each way, 9 a face and 54 for six. As all
        // samples are 60, the faces can share one offset.
        const int32_t offset = l.addLighting(std::vector<uint8_t>(6 * 9, 60));
        const Vec3 lo(0, 0, 0), hi(32, 32, 32);
        const std::vector<std::vector<Vec3>> sides = {
            {Vec3(lo.x, lo.y, lo.z), Vec3(lo.x, lo.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(lo.x, hi.y, lo.z)},
            {Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, hi.y, lo.z), Vec3(hi.x, hi.y, hi.z), Vec3(hi.x, lo.y, hi.z)},
            {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(hi.x, lo.y, hi.z), Vec3(lo.x, lo.y, hi.z)},
            {Vec3(lo.x, hi.y, lo.z), Vec3(lo.x, hi.y, hi.z), Vec3(hi.x, hi.y, hi.z), Vec3(hi.x, hi.y, lo.z)},
            {Vec3(lo.x, lo.y, lo.z), Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z), Vec3(hi.x, lo.y, lo.z)},
            {Vec3(lo.x, lo.y, hi.z), Vec3(hi.x, lo.y, hi.z), Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z)}};
        for (size_t i = 0; i < sides.size(); ++i) {
            bspwriter::FaceDesc face;
            face.corners = sides[i];
            const Vec3 centre(16, 16, 16);
            // Corners have to wind so that the front normal points out of the box. On the side at
            // x = 0 the first corner lies (-16, -16, -16) from the centre: a normal of (-1, 0, 0)
            // gives 16 and stays, (1, 0, 0) gives -16 and the order is reversed.
            if (dot(bspwriter::frontNormal(face.corners), face.corners[0] - centre) < 0.0f)
                face.corners = {face.corners.rbegin(), face.corners.rend()};
            face.texture = t;
            face.lightOffset = offset;
            // One light style in the first slot; 255 marks the other slots as unused.
            face.styles = {0, 255, 255, 255};
            l.addFace(face);
        }
        l.addEntity({{"classname", "worldspawn"}});
        bytes = l.build();
    }
    auto file = std::make_shared<ModelFile>();
    // A brush model is loaded as a whole scene of its own, whose polygons, texture and samples are
    // later copied into the level's scene.
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), file->brush).message, "");
    file->state = ModelFile::State::brush;
    return file;
}

TEST(ModelBuilder, BrushModelFilesKeepTheirTexturesAndLight) {
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "without light");
        Scene scene = floorLevel(100);
        const size_t levelPolygons = scene.polygons.size(), levelTextures = scene.textures.size();
        // The box's samples go behind the level's, so this count is also how far its lightmap
        // offsets must shift.
        const size_t levelSamples = scene.baked->mono.size();
        const auto box = healthBox(lit);
        const EntityModelReport report =
            addEntityModels(scene, {placed("maps/b_bh25.bsp", Vec3(-64, 32, 30), Drop::item)},
                            [&](const std::string&) { return box; }, ModelBudget(), 2.0);
        EXPECT_EQ(report.drawn, 1);
        ASSERT_EQ(scene.polygons.size(), levelPolygons + 6);
        ASSERT_EQ(scene.textures.size(), levelTextures + 1);
        float lowest = 1e9f;
        for (size_t i = levelPolygons; i < scene.polygons.size(); ++i) {
            const Polygon& p = scene.polygons[i];
            // In its own file the box's texture has another index; in the joined scene it has to
            // name the appended copy.
            EXPECT_EQ(p.material.textureIndex, int32_t(levelTextures));
            for (const Vec3& v : p.vertices) lowest = std::min(lowest, v.z);
            // The texel of a corner moved with the box.
            const Polygon& own = box->brush.polygons[i - levelPolygons];
            // The box moves by (-64, 32, 0) after its drop, so the texture offsets must make up
            // for it. With an s axis of length 1 along x, the texels would otherwise slide by 64.
            const auto moved = p.material.textureCoordinates(p.vertices[0]);
            const auto was = own.material.textureCoordinates(own.vertices[0]);
            EXPECT_NEAR(moved.first, was.first, 1e-3f);
            EXPECT_NEAR(moved.second, was.second, 1e-3f);
            if (lit) {
                ASSERT_TRUE(p.lightmap.present());
                EXPECT_EQ(p.lightmap.offset, own.lightmap.offset + int32_t(levelSamples));
                EXPECT_EQ(scene.baked->mono[size_t(p.lightmap.offset)], 60);
            } else {
                // Without light of its own the box shows its texels as they are.
                ASSERT_GE(p.modelTriangle, 0);
                // The index is checked first, since a negative one would turn into a huge size_t.
                EXPECT_EQ(scene.modelLights->triangles[size_t(p.modelTriangle)].light[1], Vec3(1, 1, 1));
            }
        }
        EXPECT_FLOAT_EQ(lowest, 0.0f);  // dropped to the floor
        // The whole lump of 54 samples is copied, although the faces use only the first 9; a box
        // without light adds none.
        EXPECT_EQ(scene.baked->mono.size(), levelSamples + (lit ? 54u : 0u));
    }
}

TEST(ModelBuilder, ModelsPastTheMemoryBudgetAreLeftOut) {
    Scene scene = floorLevel(100);
    const size_t levelPolygons = scene.polygons.size();
    const auto file = modelFile(modelwriter::squareModel(8, 4, 10));
    std::vector<EntityModelPlacement> many(1000, placed("progs/square.mdl", Vec3(0, 0, 0)));
    // 1 << 19 is 524288 bytes, and the 0 charges nothing extra for each polygon. How many models
    // fit depends on the sizes of the types, so only bounds are checked.
    const EntityModelReport report =
        addEntityModels(scene, many, [&](const std::string&) { return file; }, ModelBudget{int64_t(1) << 19, 0});
    EXPECT_TRUE(report.pastBudget);
    EXPECT_GT(report.drawn, 0);
    EXPECT_LT(report.drawn, 1000);
    // A model is added whole or not at all: two polygons for each one counted as drawn.
    EXPECT_EQ(scene.polygons.size(), levelPolygons + 2 * size_t(report.drawn));

    // What full lighting adds for each polygon is charged as well: the same
    // budget holds fewer models, by the ratio of what each costs.
    Scene full = floorLevel(100);
    const EntityModelReport fewer = addEntityModels(full, many, [&](const std::string&) { return file; },
                                                    ModelBudget{int64_t(1) << 19, fullLightPolygonBytes});
    EXPECT_TRUE(fewer.pastBudget);
    EXPECT_GT(fewer.drawn, 0);
    EXPECT_LT(fewer.drawn, report.drawn);
    EXPECT_EQ(full.polygons.size(), levelPolygons + 2 * size_t(fewer.drawn));
    // The level itself counts against the budget, so its charge comes off before dividing by the
    // number of models that fitted.
    const double perModel = double((int64_t(1) << 19) - chargedSceneBytes(floorLevel(100))) / double(report.drawn);
    const double perFullModel = perModel + 2.0 * double(fullLightPolygonBytes);
    // The same bytes are shared out at a higher price: if 300 models fitted at 1000 bytes each,
    // 200 would fit at 1500. The margin of 2 covers rounding to whole models.
    EXPECT_NEAR(double(fewer.drawn), double(report.drawn) * perModel / perFullModel, 2.0);
}

}  // namespace

}  // namespace levelray

namespace levelray {

// A key (its box from 24 below its origin) at its map origin until the
// items settle, then 24 units above the floor; a monster likewise from 1.6.
TEST(ModelBuilder, ItemsAndMonstersOnTheGamesTimeline) {
    const auto file = modelFile(modelwriter::squareModel(8, 4, 10));
    // From an origin at 30 the square hangs at 30 + 4 = 34. Once settled it is at 24 + 4 = 28 with
    // a box reaching 24 below, or at 0 + 4 = 4 without. Drop::box is already down at 1.0, and
    // Drop::none never falls.
    const struct {
        Drop drop;
        float boxBelow;
        double time;
        float squareZ;  // the model's square stands 4 above its origin
    } rows[] = {
        {Drop::item, 24.0f, 1.0, 34.0f},  {Drop::item, 24.0f, 1.29, 34.0f}, {Drop::item, 24.0f, 1.3, 28.0f},
        {Drop::item, 0.0f, 5.0, 4.0f},    {Drop::monster, 24.0f, 1.5, 34.0f}, {Drop::monster, 24.0f, 1.6, 28.0f},
        {Drop::box, 0.0f, 1.0, 4.0f},     {Drop::none, 0.0f, 9.0, 34.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(int(row.drop)) + " at " + std::to_string(row.time));
        // Models are appended to the scene they are given, so each row starts from a fresh level.
        Scene scene = floorLevel(80);
        const size_t levelPolygons = scene.polygons.size();
        EntityModelPlacement p = placed("progs/key.mdl", Vec3(0, 0, 30), row.drop);
        p.boxBelow = row.boxBelow;
        const EntityModelReport report =
            addEntityModels(scene, {p}, [&](const std::string&) { return file; }, ModelBudget(), row.time);
        ASSERT_EQ(report.drawn, 1);
        for (const Vec3& corner : scene.polygons[levelPolygons].vertices) EXPECT_FLOAT_EQ(corner.z, row.squareZ);
    }
}

// A monster shows its spawn frame until it starts at 1.6; a group of frames
// shows the pose of the moment (0.1 s poses: pose 9 at 1.0, 5 at 1.6, 6 at
// 1.65: the time over the float 0.1f, cut down).
TEST(ModelBuilder, FramesAndPosesOfTheMoment) {
    modelwriter::AliasModelDesc d = modelwriter::squareModel(8, 4, 10);
    modelwriter::Frame group;
    group.group = true;
    for (uint8_t k = 0; k < 10; ++k) {
        group.poses.push_back(d.frames[0].poses[0]);
        // Every pose gets its own height, 10 to 19, so the z of a corner tells which pose was
        // shown.
        for (modelwriter::Vertex& v : group.poses.back()) v.z = uint8_t(10 + k);
    }
    // Frame 0 stays the single pose at height 4; the group becomes frame 1.
    d.frames.push_back(group);
    const auto file = modelFile(d);
    // A spawn frame of -1 means there is none, and the frame shows from the start. The float 0.1f
    // is slightly more than 0.1, so 1.6 / 0.1f falls just short of 16: it is cut to 15, which is
    // pose 5 of ten and height 15. In the last two rows the group is the spawn frame, and the
    // single pose follows it.
    const struct {
        int32_t frame, spawnFrame;
        double time;
        float z;
    } rows[] = {
        {1, 0, 1.0, 4.0f}, {1, 0, 1.59, 4.0f}, {1, 0, 1.6, 10.0f + 5.0f}, {1, -1, 1.0, 10.0f + 9.0f},
        {1, -1, 1.65, 10.0f + 6.0f}, {0, 1, 1.0, 19.0f}, {0, 1, 2.0, 4.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.frame) + " " + std::to_string(row.spawnFrame) + " at " +
                     std::to_string(row.time));
        Scene scene = floorLevel(80);
        const size_t levelPolygons = scene.polygons.size();
        EntityModelPlacement p = placed("progs/flame.mdl", Vec3(0, 0, 30));
        p.frame = row.frame;
        p.spawnFrame = row.spawnFrame;
        addEntityModels(scene, {p}, [&](const std::string&) { return file; }, ModelBudget(), row.time);
        ASSERT_GT(scene.polygons.size(), levelPolygons);
        // The poses are flat, so any corner will do; the 30 is the placement's height, kept
        // because nothing drops it.
        EXPECT_FLOAT_EQ(scene.polygons[levelPolygons].vertices[0].z, 30.0f + row.z);
    }
}

// anglemod(100 T): 65536 steps a turn, cut down.
TEST(ModelBuilder, SpinningYaw) {
    // 100 degrees are 18204.44 steps, cut to 18204, which is 99.99756 degrees.
    EXPECT_NEAR(spinningYaw(1.0), 99.99756f, 1e-5f);
    EXPECT_EQ(spinningYaw(0.0), 0.0f);
    // 360 degrees are exactly 65536 steps, a full turn, and wrap to 0.
    EXPECT_NEAR(spinningYaw(3.6), 0.0f, 1e-5f);
    EXPECT_NEAR(spinningYaw(1.5), 149.99634f, 1e-4f);
    // This time comes to about 1.8e13 steps, more than 32 bits hold, and the angle must still end
    // up within one turn.
    EXPECT_LT(spinningYaw(1e9), 360.0f);
}

}  // namespace levelray
