/*
 * Checks that a damaged or overblown level file is turned down with an exact message, and that odd
 * but harmless ones still load. A LevelWriter produces the bytes of a good level, Level finds
 * records in those bytes and overwrites single fields, and refusal() runs buildScene() and returns
 * its message, which is empty when the level loads. The early tests damage one field at a time;
 * the later ones repeat data until a budget is passed, change bytes at random, or plant values
 * that are not finite. The record numbers used in the expected messages follow from the order in
 * which soundLevel() adds its parts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "bspwriter/hostile_levels.h"
#include "tests/support/level_fixtures.h"
#include "geometry/bvh.h"
#include "level/bsp.h"
#include "level/entities.h"
#include "render/surface.h"

namespace levelray {

using namespace fixtures;

namespace {

// One sound level: a room (faces 0-5), a door (model 1, faces 6-11), two
// textures and a missing one.
LevelWriter soundLevel() {
    // The order of the calls sets the numbers that the cases below rely on: textures 0 (wall), 1
    // (*water) and 2 (missing), and the room's faces ahead of the door's. Adding a part in the
    // middle would shift the expected messages.
    LevelWriter writer;
    int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    int32_t water = writer.addSolidTexture("*water", 16, 16, 2);
    writer.addMissingTexture();
    addRoom(writer, wall);
    // From here on new faces belong to the door; the room's went to model 0. The number returned
    // is what the entity names as `*1`.
    int32_t door = writer.beginModel();
    writer.addBox(Vec3(-16, -16, -16), Vec3(16, 16, 16), water, Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    writer.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(door)}});
    // This entity gives the scene its one camera, which a later test counts.
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "10 20 0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 64"}});
    return writer;
}

// The bytes of a level file with typed access to them. Nothing is cached: each lookup reads the
// header again, so after setLump() the record positions move with the new offset, and a damage
// that needs the old position has to look it up first. There is no bounds check, and the header
// calls need at least the 124 header bytes to be present.
struct Level {
    std::vector<uint8_t> bytes;

    BspHeader header() const { return BspHeader::read(bytes.data()); }
    size_t lumpOffset(LumpIndex lump) const { return size_t(header().lump(lump).offset); }
    size_t lumpLength(LumpIndex lump) const { return size_t(header().lump(lump).length); }
    // The position in the file of a record, given the size of one record in bytes; the index is
    // not compared with the lump's length.
    size_t record(LumpIndex lump, size_t size, size_t index) const { return lumpOffset(lump) + size * index; }
    int32_t get32(size_t at) const { return readInt32(&bytes[at]); }
    int16_t get16(size_t at) const { return readInt16(&bytes[at]); }
    // Writes the lowest byte first, whatever the host's own order: 12345 is 0x3039 and is stored
    // as 39 30 00 00. The cast to unsigned makes a negative value shift in zeros, and its bytes
    // come out as two's complement.
    void put32(size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
    }
    void put16(size_t at, int16_t value) {
        bytes[at] = uint8_t(uint16_t(value));
        bytes[at + 1] = uint8_t(uint16_t(value) >> 8);
    }
    // The header is a 4-byte version and then one pair of offset and length per lump. Lump 14, the
    // models, has its pair at bytes 116 and 120, which is where the 124-byte header ends.
    void setLump(LumpIndex lump, int32_t offset, int32_t length) {
        put32(4 + 8 * size_t(lump), offset);
        put32(8 + 8 * size_t(lump), length);
    }
    size_t face(size_t i) const { return record(LumpIndex::faces, BspFace::byteSize, i); }
    size_t model(size_t i) const { return record(LumpIndex::models, BspModel::byteSize, i); }
    size_t surfEdge(size_t i) const { return record(LumpIndex::surfEdges, 4, i); }
    size_t texInfo(size_t i) const { return record(LumpIndex::texInfo, BspTexInfo::byteSize, i); }
    size_t edge(size_t i) const { return record(LumpIndex::edges, BspEdge::byteSize, i); }
    // Start of texture i's head inside the file.
    size_t mipTex(size_t i) const {
        // The lump opens with a 4-byte count and a table of 4-byte offsets that are relative to
        // the lump, not to the file. Texture 1 therefore has its offset at byte 8 of the lump.
        size_t lump = lumpOffset(LumpIndex::textures);
        return lump + size_t(get32(lump + 4 + 4 * i));
    }
};

// One way to damage the sound level and the whole message it must give. The damage is a
// std::function because many of the lambdas capture values taken from the sound file.
struct Case {
    const char* name;
    std::function<void(Level&)> damage;
    std::string message;
};

// Loads the bytes under the default limits. Besides passing the message on, it checks for each
// refused file that no half-built polygons, cameras or textures stay behind in the scene.
std::string refusal(const std::vector<uint8_t>& bytes) {
    Scene scene;
    const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
    if (!error.empty()) {
        EXPECT_TRUE(scene.polygons.empty() && scene.cameras.empty() && scene.textures.empty());
    }
    return error;
}

}  // namespace

TEST(DamagedFiles, EachCorruptionIsRefusedWithItsMessage) {
    const Level sound{soundLevel().build()};
    // Has to hold before anything is damaged; otherwise a message below might come from the level
    // itself and not from the case.
    ASSERT_EQ(refusal(sound.bytes), "");
    const std::string size = std::to_string(sound.bytes.size());
    // The messages quote how many records a lump holds, so the numbers are taken from the file
    // that was built instead of being fixed here.
    auto count = [&](LumpIndex lump, size_t recordSize) { return std::to_string(sound.lumpLength(lump) / recordSize); };
    const std::string planes = count(LumpIndex::planes, BspPlane::byteSize);
    const std::string texInfos = count(LumpIndex::texInfo, BspTexInfo::byteSize);
    const std::string edges = count(LumpIndex::edges, BspEdge::byteSize);
    const std::string vertices = count(LumpIndex::vertices, 12);
    // Kept as a number because one case does sums with it: a face of 4 edges that starts at the
    // last entry but one ends two past the last.
    const size_t surfEdges = sound.lumpLength(LumpIndex::surfEdges) / 4;
    const int32_t texturesLength = int32_t(sound.lumpLength(LumpIndex::textures));
    const std::string texturesSize = std::to_string(texturesLength);
    const int32_t face0TexInfo = sound.get16(sound.face(0) + 10);
    // Follows face 0 to its first edge: bytes 4 to 7 of a face hold its first surfedge, and a
    // surfedge is an edge number whose sign gives the direction. The sign is dropped to get the
    // record.
    const size_t face0Edge = size_t(std::abs(sound.get32(sound.surfEdge(size_t(sound.get32(sound.face(0) + 4))))));
    auto lumpOutside = [&](const char* lump, int32_t offset, int32_t length) {
        return std::string(lump) + " lump at offset " + std::to_string(offset) + " with length " +
               std::to_string(length) + " lies outside the file of " + size + " bytes";
    };
    // Real offsets and lengths, so that a lump case can spoil one half of a directory entry and
    // keep the other half good.
    const int32_t facesOffset = int32_t(sound.lumpOffset(LumpIndex::faces));
    const int32_t planesLength = int32_t(sound.lumpLength(LumpIndex::planes));
    const int32_t edgesOffset = int32_t(sound.lumpOffset(LumpIndex::edges));
    const int32_t entitiesOffset = int32_t(sound.lumpOffset(LumpIndex::entities));
    const int32_t fileSize = int32_t(sound.bytes.size());

    // Field positions used below: a face has its plane at byte 0, first surfedge at 4, edge count
    // at 8 and texinfo at 10; a model has its first face at 56 and face count at 60; a texture
    // head has its width at 16, height at 20 and first image offset at 24. Ranges in messages
    // include their last item: 100 faces from 0 are 0..99, and 6 from -3 are -3..2. Of the
    // backward edges, the most negative number must be reported as 2147483648, which does not fit
    // in a signed 32-bit value.
    const Case cases[] = {
        {"header cut short", [](Level& l) { l.bytes.resize(100); }, "file is 100 bytes, too short for the 124-byte header"},
        {"empty file", [](Level& l) { l.bytes.clear(); }, "file is 0 bytes, too short for the 124-byte header"},
        {"faces lump past the end", [&](Level& l) { l.setLump(LumpIndex::faces, facesOffset, fileSize); },
         lumpOutside("faces", facesOffset, fileSize)},
        {"negative lump offset", [&](Level& l) { l.setLump(LumpIndex::planes, -4, planesLength); },
         lumpOutside("planes", -4, planesLength)},
        {"negative lump length", [&](Level& l) { l.setLump(LumpIndex::edges, edgesOffset, -8); },
         lumpOutside("edges", edgesOffset, -8)},
        {"lump end beyond 32 bits", [&](Level& l) { l.setLump(LumpIndex::models, 0x7ffffff0, 0x7ffffff0); },
         lumpOutside("models", 0x7ffffff0, 0x7ffffff0)},
        {"entity text past the end", [&](Level& l) { l.setLump(LumpIndex::entities, entitiesOffset, fileSize); },
         lumpOutside("entities", entitiesOffset, fileSize)},
        {"no world model", [](Level& l) { l.setLump(LumpIndex::models, l.get32(4 + 8 * 14), 0); },
         "models lump holds no world model"},
        {"world faces past the lump", [](Level& l) { l.put32(l.model(0) + 60, 100); }, "model 0 uses faces 0..99 of 12"},
        {"negative face count", [](Level& l) { l.put32(l.model(1) + 60, -1); }, "model 1 has a negative face count -1"},
        {"negative first face", [](Level& l) { l.put32(l.model(1) + 56, -3); }, "model 1 uses faces -3..2 of 12"},
        {"plane past the lump", [](Level& l) { l.put16(l.face(3), 9999); }, "face 3 uses plane 9999 of " + planes},
        {"negative plane", [](Level& l) { l.put16(l.face(3), -1); }, "face 3 uses plane -1 of " + planes},
        {"texinfo past the lump", [](Level& l) { l.put16(l.face(7) + 10, 500); },
         "face 7 uses texinfo 500 of " + texInfos},
        {"negative edge count", [](Level& l) { l.put16(l.face(2) + 8, -4); }, "face 2 has a negative edge count -4"},
        {"surfedges past the lump", [&](Level& l) { l.put32(l.face(11) + 4, int32_t(surfEdges - 2)); },
         "face 11 uses surfedges " + std::to_string(surfEdges - 2) + ".." + std::to_string(surfEdges + 1) + " of " +
             std::to_string(surfEdges)},
        {"negative first surfedge", [](Level& l) { l.put32(l.face(0) + 4, -1); },
         "face 0 uses surfedges -1..2 of " + std::to_string(surfEdges)},
        {"edge past the lump", [](Level& l) { l.put32(l.surfEdge(size_t(l.get32(l.face(0) + 4))), 90210); },
         "face 0 uses edge 90210 of " + edges},
        {"backward edge past the lump", [](Level& l) { l.put32(l.surfEdge(size_t(l.get32(l.face(0) + 4))), -90210); },
         "face 0 uses edge 90210 of " + edges},
        {"most negative surfedge",
         [](Level& l) { l.put32(l.surfEdge(size_t(l.get32(l.face(0) + 4))), std::numeric_limits<int32_t>::min()); },
         "face 0 uses edge 2147483648 of " + edges},
        {"vertex past the lump",
         [&](Level& l) {
             // 60000 does not fit in a signed 16-bit value, so its bits are written as -5536; the
             // message shows that they are read back as unsigned. Both ends of the edge are
             // changed, so the face meets the bad vertex whichever way it walks the edge.
             l.put16(l.edge(face0Edge), int16_t(60000 - 65536));
             l.put16(l.edge(face0Edge) + 2, int16_t(60000 - 65536));
         },
         "face 0 uses vertex 60000 of " + vertices},
        {"texture past the list", [&](Level& l) { l.put32(l.texInfo(size_t(face0TexInfo)) + 32, 77); },
         "face 0 uses texinfo " + std::to_string(face0TexInfo) + " with texture 77 of 3"},
        {"negative texture", [&](Level& l) { l.put32(l.texInfo(size_t(face0TexInfo)) + 32, -1); },
         "face 0 uses texinfo " + std::to_string(face0TexInfo) + " with texture -1 of 3"},
        {"negative texture count", [](Level& l) { l.put32(l.lumpOffset(LumpIndex::textures), -2); },
         "textures lump has a negative count -2"},
        {"texture count past the lump", [](Level& l) { l.put32(l.lumpOffset(LumpIndex::textures), 100000); },
         "textures lump lists 100000 textures but has room for " + std::to_string((texturesLength - 4) / 4)},
        {"textures lump without a count",
         [](Level& l) { l.setLump(LumpIndex::textures, int32_t(l.lumpOffset(LumpIndex::textures)), 3); },
         "textures lump of 3 bytes has no room for its count"},
        {"texture head past the lump",
         [&](Level& l) { l.put32(l.lumpOffset(LumpIndex::textures) + 4, texturesLength - 10); },
         "texture 0 at offset " + std::to_string(texturesLength - 10) + " runs outside the textures lump of " +
             texturesSize + " bytes"},
        {"negative texture offset", [](Level& l) { l.put32(l.lumpOffset(LumpIndex::textures) + 8, -2); },
         "texture 1 at offset -2 runs outside the textures lump of " + texturesSize + " bytes"},
        {"negative texture size", [](Level& l) { l.put32(l.mipTex(0) + 16, -16); },
         "texture 0 (wall) has a negative size -16 x 16"},
        {"texture name with control bytes",
         [](Level& l) {
             // Ten bytes with the closing NUL, which ends the name before what is left of the
             // field. The message must show the control bytes as escapes, so that a file cannot
             // send raw ones to a terminal.
             const char name[] = "wa\nl\x1b[0m\xff";
             std::memcpy(&l.bytes[l.mipTex(0)], name, sizeof name);
             // The name is only seen inside a message, so a negative width is added to bring one
             // about.
             l.put32(l.mipTex(0) + 16, -16);
         },
         "texture 0 (wa\\nl\\x1b[0m\\xff) has a negative size -16 x 16"},
        {"texture too wide", [](Level& l) { l.put32(l.mipTex(0) + 16, 0x20000000); },
         "texture 0 (wall) is too wide: 536870912 x 16"},
        {"image past the lump", [](Level& l) { l.put32(l.mipTex(1) + 20, 10000); },
         "texture 1 (*water) image of 16 x 10000 texels at offset 40 runs outside the textures lump of " +
             texturesSize + " bytes"},
        {"negative image offset", [](Level& l) { l.put32(l.mipTex(0) + 24, -41); },
         "texture 0 (wall) image of 16 x 16 texels at offset -41 runs outside the textures lump of " + texturesSize +
             " bytes"},
    };

    for (const Case& c : cases) {
        // Each case damages its own copy, so cases do not add up and may stand in any order.
        Level damaged = sound;
        c.damage(damaged);
        EXPECT_EQ(refusal(damaged.bytes), c.message) << c.name;
    }
}

// Small files that would buy a great deal of memory or work by repeating
// what they hold are refused before it is spent, at the real budgets.
TEST(DamagedFiles, RepeatedDataIsRefusedAtTheBudgets) {
    // 1073741824 is 1 << 30. refusal() passes no limits of its own, so this is the default budget.
    const std::string memory = " take the scene past its memory budget of 1073741824 bytes";

    // 3400 brush entities naming one model of 1000 faces: 3.4 million polygons.
    LevelWriter repeated;
    const int32_t wall = repeated.addSolidTexture("wall", 16, 16, 1);
    addRoom(repeated, wall);
    const int32_t model = repeated.beginModel();
    // Squares stacked one unit apart, so that no two of the 1000 faces are the same polygon.
    for (int i = 0; i < 1000; ++i) repeated.addFace({{0, 0, float(i)}, {0, 8, float(i)}, {8, 8, float(i)}, {8, 0, float(i)}}, wall);
    repeated.addEntity({{"classname", "worldspawn"}});
    for (int i = 0; i < 3400; ++i) repeated.addEntity({{"classname", "func_wall"}, {"model", "*" + std::to_string(model)}});
    // The model is charged once for each entity that names it. The budget leaves about 315 bytes
    // for each of the 3.4 million polygons, so a smaller polygon record could let this level
    // through; the counts would then have to grow.
    EXPECT_EQ(refusal(repeated.build()), "the models' polygons" + memory);
}

// Faces that share one run of surfedges: 800 faces over one polygon of
// 32767 corners made 26 million corners from 670 KB, and every ray that met
// the polygon tested them all. A compiler gives each face its own run.
TEST(DamagedFiles, FacesSharingTheirSurfedgesAreRefused) {
    const std::vector<uint8_t> bomb = bspwriter::polygonBomb(800, 32767).build();
    // The sums behind the numbers: 800 times 32767 is 26213600, and the room's 6 faces of 4
    // corners add 24. The surfedges are stored once, 32767 plus 24. Comparing the two totals finds
    // the sharing without looking at which runs overlap.
    EXPECT_EQ(refusal(bomb), "the faces' 26213624 corners pass the 32791 surfedges of the file: faces share their edges");
    // One such face is a level; its hierarchy builds at once.
    const std::vector<uint8_t> one = bspwriter::polygonBomb(1, 32767).build();
    Scene scene;
    ASSERT_EQ(buildScene(one.data(), one.size(), scene).message, "");
    // The six faces of the room and the round one.
    ASSERT_EQ(scene.polygons.size(), 7u);
    const std::shared_ptr<const Bvh> tree = Bvh::build(scene.polygons);
    EXPECT_EQ(tree->stats().treePolygons, 7u);
    HitInfo hit;
    // The result is a polygon index, and 6 comes after the room's 0 to 5. The ray starts at z = 64
    // and travels 96 units down, so the round face lies at z = -32.
    EXPECT_EQ(tree->intersect(Ray{Vec3(0, 0, 64), Vec3(0, 0, -1)}, 1e30f, &hit), 6);  // the round face
    EXPECT_EQ(hit.distance, 96.0f);
}

// Directory entries that share a record, or show the placeholder, share one
// decoded texture; only the textures faces use are decoded and charged, and
// none when no picture is made.
TEST(DamagedFiles, TextureEntriesSharingARecordHoldItOnce) {
    // 6400 entries naming one 256 x 128 record held 1 GB of copies; 70
    // faces use 70 of them. One copy fits a budget far below that.
    SceneLimits limits;
    // 8388608 bytes, the number in the message expected further down.
    limits.memoryBytes = 8 << 20;
    // A texture that was listed but not decoded has no pixels, so counting those with pixels tells
    // how many copies were made.
    auto decoded = [](const Scene& scene) {
        size_t count = 0;
        for (const Texture& texture : scene.textures) count += texture.pixels.empty() ? 0 : 1;
        return count;
    };
    const std::vector<uint8_t> bomb = bspwriter::textureBomb(6400, 256, 128, 64).build();
    Scene scene;
    ASSERT_EQ(buildScene(bomb.data(), bomb.size(), scene, limits).message, "");
    // The directory keeps all of its entries, so texture numbers in the file still fit; only the
    // pixels are shared.
    EXPECT_EQ(scene.textures.size(), 6400u);
    EXPECT_EQ(decoded(scene), 1u);
    ASSERT_EQ(scene.polygons.size(), 70u);
    // Faces on any of the sharing entries are pointed at the first one, which is the one that
    // holds the pixels.
    for (const Polygon& polygon : scene.polygons) EXPECT_EQ(polygon.material.textureIndex, 0);
    EXPECT_EQ(scene.textures[0].width, 256);

    // 60000 missing textures, each face on another: one placeholder.
    LevelWriter missing;
    for (int i = 0; i < 60000; ++i) missing.addMissingTexture();
    // Six sides on six entries spread over the whole list, so one placeholder is shared between
    // entries that are far apart.
    missing.addBox(Vec3(-256, -256, -128), Vec3(256, 256, 128), {0, 10, 200, 3000, 40000, 59999}, Facing::inward);
    const std::vector<uint8_t> placeholders = missing.build();
    // The scene still holds the level before this one; the counts that follow are right only if a
    // load replaces it and does not add to it.
    ASSERT_EQ(buildScene(placeholders.data(), placeholders.size(), scene, limits).message, "");
    EXPECT_EQ(decoded(scene), 1u);

    // Records of their own are each charged: six 640 x 640 ones pass 8 MB.
    LevelWriter distinct;
    BoxTextures sides;
    // All six have the same name and size but a record each, so the sharing goes by record and not
    // by name.
    for (int32_t& side : sides) side = distinct.addSolidTexture("big", 640, 640, 3);
    distinct.addBox(Vec3(-256, -256, -128), Vec3(256, 256, 128), sides, Facing::inward);
    const std::vector<uint8_t> large = distinct.build();
    // Six images of 640 x 640 are 2457600 texels, far fewer than the 8388608 bytes allowed, so the
    // charge has to be for the decoded pixels, at several bytes each.
    EXPECT_EQ(buildScene(large.data(), large.size(), scene, limits).message,
              "the textures take the scene past its memory budget of 8388608 bytes");

    // Counting cameras decodes nothing.
    limits.decodeTextures = false;
    // The very bytes refused a moment ago now load under the same budget: textures that are not
    // decoded are not charged, while the polygons are still made.
    ASSERT_EQ(buildScene(large.data(), large.size(), scene, limits).message, "");
    EXPECT_EQ(decoded(scene), 0u);
    EXPECT_EQ(scene.polygons.size(), 6u);
}

TEST(DamagedFiles, RepeatsWithinTheBudgetsLoad) {
    // Hundreds of entities naming one model, and hundreds of missing
    // textures, are still a level; the model's faces are made once.
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    for (int i = 0; i < 300; ++i) writer.addMissingTexture();
    addRoom(writer, wall);
    const int32_t model = writer.beginModel();
    writer.addBox(Vec3(0, 0, 0), Vec3(16, 16, 16), wall, Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    for (int i = 0; i < 400; ++i) writer.addEntity({{"classname", "func_wall"}, {"model", "*" + std::to_string(model)}});
    const Scene scene = build(writer);
    // With a copy for each entity there would be 6 + 400 * 6 = 2406 polygons. The entities have no
    // origin, so they all show the same faces in the same place.
    EXPECT_EQ(scene.polygons.size(), 6u + 6u);
    // The wall is texture 0 and the missing ones are 1 to 300, so index 1 below is the first of
    // those.
    EXPECT_EQ(scene.textures.size(), 301u);
    EXPECT_TRUE(scene.textures[1].pixels.empty());  // a missing one no face uses
}

TEST(DamagedFiles, TheFirstDamagedFaceOfManyIsNamed) {
    // Thousands of faces are made in pieces side by side; the message still
    // names the first damaged one in file order, whichever piece finds it.
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    // 600 boxes of 6 faces make 3600, laid out in 20 rows of 30. The boxes are 8 wide and 20
    // apart, so none touch.
    for (int i = 0; i < 600; ++i) {
        const Vec3 corner(float(i % 30) * 20.0f, float(i / 30) * 20.0f, 0.0f);
        writer.addBox(corner, corner + Vec3(8, 8, 8), wall, Facing::outward);
    }
    writer.addEntity({{"classname", "worldspawn"}});
    Level level{writer.build()};
    // Shows that the level is good before three of its faces are spoilt.
    ASSERT_EQ(refusal(level.bytes), "");
    const std::string planes = std::to_string(level.lumpLength(LumpIndex::planes) / BspPlane::byteSize);
    // Damaged out of order on purpose, with 1200 the lowest. Stopping at whichever fault turns up
    // first could name 2999 or 3000 when another piece finishes earlier.
    for (size_t damaged : {size_t(3000), size_t(1200), size_t(2999)}) level.put16(level.face(damaged), 9999);
    EXPECT_EQ(refusal(level.bytes), "face 1200 uses plane 9999 of " + planes);
}

TEST(DamagedFiles, RepeatedFacesThatAreLeftOutStillCount) {
    // Faces without corners draw nothing, but thousands of brush entities
    // naming a model full of them would still walk every face each time.
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    addRoom(writer, wall);
    const int32_t model = writer.beginModel();
    // With no corners there is nothing to take a plane from, so the normal is given outright.
    bspwriter::FaceDesc empty;
    empty.texture = wall;
    empty.normal = Vec3(0, 0, 1);
    for (int i = 0; i < 1000; ++i) writer.addFace(empty);
    writer.addEntity({{"classname", "worldspawn"}});
    // 4000 entities times 1000 faces is 4000000, the budget itself, and the room's 6 faces come on
    // top. The level sits right at the limit, so lowering either count would let it load.
    for (int i = 0; i < 4000; ++i) writer.addEntity({{"classname", "func_wall"}, {"model", "*" + std::to_string(model)}});
    const std::vector<uint8_t> bytes = writer.build();
    EXPECT_EQ(refusal(bytes), "the models' faces, repeats included, take the scene past its budget of 4000000 faces");
}

TEST(DamagedFiles, EntityRecordsCountTowardsTheMemoryBudget) {
    // Entity texts whose records dwarf the text: minimal quoted lines, and
    // empty blocks. At the real budget such a text would need tens of
    // megabytes; a smaller budget shows the count.
    struct EntityText {
        // A text and what the parser should count in it, as quoted in the message.
        std::string text;
        size_t entities, pairs;
    };
    std::string lines = "{\n";
    // A lone quote on a line already counts as a key line, so a record is bought with two bytes of
    // text.
    for (int i = 0; i < 100000; ++i) lines += "\"\n";
    lines += "}";
    std::string blocks;
    // The same price for a whole entity: two bytes for an empty block.
    for (int i = 0; i < 100000; ++i) blocks += "{}";
    SceneLimits limits;
    // 1048576 bytes. Both texts are only about 200 KB, so it is the records and not the text that
    // pass this.
    limits.memoryBytes = 1 << 20;
    for (const EntityText& e : {EntityText{lines, 1, 100000}, EntityText{blocks, 100000, 0}}) {
        LevelWriter writer;
        addRoom(writer, writer.addSolidTexture("wall", 16, 16, 1));
        writer.setEntityText(e.text);
        const std::vector<uint8_t> bytes = writer.build();
        const Level built{bytes};
        // Read back from the built file and not taken from the string, because the lump is one
        // byte longer than the text.
        const int64_t text = int64_t(built.lumpLength(LumpIndex::entities));  // with its closing NUL
        Scene scene;
        const std::string error = buildScene(bytes.data(), bytes.size(), scene, limits).message;
        EXPECT_EQ(error, "entity text of " + std::to_string(text) + " bytes holds " + std::to_string(e.entities) +
                             " entities and " + std::to_string(e.pairs) +
                             " key lines, whose records take the scene past its memory budget of 1048576 bytes");
        // The refusal comes with nothing left in the scene. This load does not go through
        // refusal(), which would check that by itself but takes no limits.
        EXPECT_TRUE(scene.polygons.empty());
        // The same text loads at the real budget.
        EXPECT_EQ(refusal(bytes), "");
    }
}

TEST(DamagedFiles, UnreadFieldsMayHoldAnything) {
    Level level{soundLevel().build()};
    level.put32(0, 12345);                          // version
    // The same kind of bad offset and length is refused for the lumps that are read, so a loader
    // that starts to read one of these must add its check, and this test will have to change.
    level.setLump(LumpIndex::visibility, -1, -1);   // lumps the loader never reads
    level.setLump(LumpIndex::lighting, 0x7fffffff, 0x7fffffff);
    level.put32(level.face(0) + 16, -99);           // lightmap offset
    Scene scene;
    const std::string error = buildScene(level.bytes.data(), level.bytes.size(), scene).message;
    EXPECT_EQ(error, "");
    // Six faces of the room and six of the door: the odd values cost no geometry.
    EXPECT_EQ(scene.polygons.size(), 12u);
    EXPECT_EQ(scene.cameras.size(), 1u);
}

TEST(DamagedFiles, RandomCorruptionsNeverCrash) {
    // Whatever the bytes, a load either succeeds or names a fault; with the
    // sanitizers on this also shows that nothing is read outside the file.
    const std::vector<uint8_t> sound = soundLevel().build();
    // A fixed seed, and plain remainders instead of a standard distribution, whose results may
    // differ between libraries: a failing round can be repeated exactly.
    std::mt19937 random(29);
    size_t refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = sound;
        // One to four bytes are changed; with more, nearly every file might fail at its first
        // check and the later ones would go untested.
        int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            size_t at = random() % bytes.size();
            // Half of the changes are random bytes and a quarter each are 0xff and 0x80, which
            // easily turn a field negative or very large.
            bytes[at] = uint8_t(random() % 2 ? random() : (random() % 2 ? 0xff : 0x80));
        }
        // Every tenth round also cuts the file short, to any length from 0 to one byte less than
        // it had.
        if (round % 10 == 0) bytes.resize(random() % bytes.size());
        Scene scene;
        const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
        if (!error.empty()) {
            ++refused;
        } else {
            // A load that succeeds gives at least one camera, even when the damage hit the entity
            // that places it.
            EXPECT_FALSE(scene.cameras.empty());
        }
    }
    // Keeps the test from passing emptily: more than a tenth of the rounds must really have been
    // refused.
    EXPECT_GT(refused, 300u);
}

TEST(DamagedFiles, NonFiniteFacesAreLeftOutAndAxesSampleTexelZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LevelWriter writer;
    // Four different palette indices, so that sampling any texel but the first would give itself
    // away.
    const int32_t wall = writer.addTexture(TextureImage{"wall", 2, 2, {5, 6, 7, 8}});
    // Triangles in planes of their own: z = 0, 10, 20, ... (faces 0 to 7).
    auto triangle = [](float z) { return std::vector<Vec3>{{0, 0, z}, {0, 8, z}, {8, 8, z}}; };
    writer.addFace(triangle(0), wall);
    writer.addFace({{0, 0, 1}, {0, 8, 1}, {nan, 8, 1}}, wall);
    writer.addFace({{0, 0, 2}, {inf, 8, 2}, {8, 8, 2}}, wall);
    writer.addFace({{0, -inf, 3}, {0, 8, 3}, {8, 8, 3}}, wall);
    writer.addFace(triangle(10), wall);  // normal made not-a-number below
    writer.addFace(triangle(20), wall);  // normal made infinite below
    writer.addFace(triangle(30), wall);  // normal overflows through its side below
    bspwriter::FaceDesc axes;
    axes.corners = triangle(40);
    axes.texture = wall;
    axes.hasAxes = true;
    // Each axis is a vector followed by its offset. The first has a NaN in the vector and an
    // infinite offset, the second an infinite part, so neither texture coordinate can come out
    // finite.
    axes.axes = {Vec3(nan, 0, 0), inf, Vec3(0, -inf, 0), 0.0f};
    writer.addFace(axes);
    writer.addEntity({{"classname", "worldspawn"}});

    Level level{writer.build()};
    // Follows the face's first field to its plane record. Spoiling a plane reaches each face that
    // uses it, which is why the triangles must not share one.
    auto planeOf = [&](size_t face) {
        return level.record(LumpIndex::planes, BspPlane::byteSize, size_t(level.get16(level.face(face))));
    };
    auto putFloat = [&](size_t at, float value) {
        // The bits are copied through an integer of the same size, which keeps NaN and infinity
        // exactly as they are.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        level.put32(at, int32_t(bits));
    };
    // A plane starts with its normal, so +4 is y and +8 is z.
    putFloat(planeOf(4) + 8, nan);
    putFloat(planeOf(5) + 4, -inf);
    // Still finite, as a float reaches about 3.4e38; a check on the stored normal alone would let
    // it pass.
    putFloat(planeOf(6) + 8, 3e38f);
    // The side, at byte 2 of a face, is normally 0 or 1 and gives a factor of 1 or -1. With 2 the
    // factor is -3, which takes the normal out of range.
    level.put16(level.face(6) + 2, 2);  // 3e38 * (1 - 2 * 2) is -inf

    Scene scene;
    const std::string error = buildScene(level.bytes.data(), level.bytes.size(), scene).message;
    ASSERT_EQ(error, "");
    // Of the eight faces only the first and the last are left: three had a bad corner and three a
    // bad normal. The last stays because bad texture axes spoil the picture on a face but not its
    // shape.
    ASSERT_EQ(scene.polygons.size(), 2u);
    EXPECT_EQ(scene.polygons[0].vertices[0], Vec3(0, 0, 0));
    const Polygon& sampled = scene.polygons[1];
    EXPECT_EQ(sampled.vertices[0], Vec3(0, 0, 40));
    const Vec3 texelZero = texelColor(scene.textures[0], 0, 0);
    // All corners must agree on texel (0, 0), since coordinates that are not finite cannot be
    // turned into an index.
    for (const Vec3& corner : sampled.vertices)
        EXPECT_EQ(sampleSurface(scene, sampled.material, corner).color, texelZero);
}

}  // namespace levelray
