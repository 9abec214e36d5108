/*
 * Checks that levels with the wide BSP2 records load like those with the narrow ones. A
 * LevelWriter describes a level once, buildAs writes it in a chosen format, and buildScene turns
 * the bytes into a Scene. Scenes are compared through SceneBytes and through a small rendered
 * picture. Other tests use indices too large for 16 bits, damage single fields to provoke an exact
 * message, and scatter random changes over a sound file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

#include "bspwriter/demo_level.h"
#include "tests/support/level_fixtures.h"
#include "level/bsp.h"
#include "sched/render_job.h"

namespace levelray {

using namespace fixtures;

namespace {

// Every value a scene holds, floats by their bits: equal strings mean equal scenes.
struct SceneBytes {
    std::string out;

    void raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    // Comparing bits catches differences that == would miss, such as 0.0f against -0.0f.
    void f(float v) { raw(&v, sizeof v); }
    // Widening gives each count, number and flag the same eight bytes, whatever type the scene
    // keeps it in.
    void i(int64_t v) { raw(&v, sizeof v); }
    void v(const Vec3& p) {
        f(p.x);
        f(p.y);
        f(p.z);
    }
    void light(const Light& l) {
        v(l.position);
        f(l.intensity);
        f(l.falloff);
        f(l.range);
        f(l.size);
    }

    // The counts of cameras, polygons, vertices, lights and textures go ahead of their elements,
    // so an element that moved from one list to the next would change the string.
    explicit SceneBytes(const Scene& scene) {
        i(int64_t(scene.cameras.size()));
        for (const Camera& c : scene.cameras) {
            // The comma operator works from left to right, so the fields are appended in the order
            // written.
            v(c.position), v(c.forward), v(c.up), v(c.right);
            f(c.rightScale), f(c.upScale), f(c.farDistance);
        }
        i(int64_t(scene.polygons.size()));
        for (const Polygon& p : scene.polygons) {
            i(int64_t(p.vertices.size()));
            for (const Vec3& x : p.vertices) v(x);
            v(p.normal), v(p.point);
            for (const EdgePlane& e : p.edgePlanes) v(e.normal), v(e.point);
            const Material& m = p.material;
            i(m.textureIndex), v(m.sAxis), v(m.tAxis), f(m.sOffset), f(m.tOffset), v(m.tint), i(m.sky);
            i(p.solid);
        }
        i(int64_t(scene.lights.pointLights.size()));
        for (const Light& l : scene.lights.pointLights) light(l);
        i(int64_t(scene.lights.spotLights.size()));
        for (const SpotLight& s : scene.lights.spotLights) light(s), v(s.direction), f(s.cutoff);
        f(scene.lights.ambient);
        i(int64_t(scene.textures.size()));
        for (const Texture& t : scene.textures) {
            i(t.width), i(t.height), i(t.rowStride), i(t.bytesPerPixel);
            raw(t.pixels.data(), t.pixels.size());
            raw(t.fullbright.data(), t.fullbright.size());
        }
    }
};

// A room, a door (model 1) and a missing texture: negative surfedges, brush
// models and the placeholder all pass through the wide records.
LevelWriter roomWithDoor() {
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 16, 16, 1);
    const int32_t water = writer.addSolidTexture("*water", 16, 16, 2);
    const int32_t missing = writer.addMissingTexture();
    addRoom(writer, wall);
    writer.addBox(Vec3(100, 100, -128), Vec3(140, 140, 0), missing, Facing::outward);
    // Faces added after beginModel belong to the new model, so the door's box must follow it. The
    // number returned goes into the entity's model key as "*1".
    const int32_t door = writer.beginModel();
    writer.addBox(Vec3(-16, -16, -16), Vec3(16, 16, 16), water, Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}, {"light", "20"}});
    writer.addEntity({{"classname", "func_door"}, {"model", "*" + std::to_string(door)}});
    writer.addEntity({{"classname", "info_intermission"}, {"origin", "-200 -200 64"}, {"mangle", "20 45 0"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 96"}, {"light", "250"}});
    return writer;
}

// The writer is taken by value, so setting the format leaves the caller's level free to be built
// again in another one.
std::vector<uint8_t> buildAs(LevelWriter writer, BspFormat format) {
    writer.setFormat(format);
    return writer.build();
}

// An empty message means success. The check is not fatal, so after an error the caller still gets
// a scene and has to test its contents.
Scene load(const std::vector<uint8_t>& bytes) {
    Scene scene;
    const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
    EXPECT_EQ(error, "");
    return scene;
}

Image render(const Scene& scene) {
    RenderSettings settings;
    settings.width = 40;
    settings.height = 30;
    settings.shadowRays = 2;
    settings.occlusionRays = 2;
    settings.threads = 1;  // one sampler sequence, so equal scenes give equal bytes
    Camera camera = scene.cameras.at(0);
    // Fits the vertical extent to the shape of the picture, 30 / 40 = 0.75. The camera is a copy,
    // so the scene stays as loaded.
    camera.upScale = camera.upScale * (30.0f / 40.0f);
    RenderJob job(settings);
    job.run(scene, camera);
    return job.image();
}

}  // namespace

TEST(Bsp2, WideRecordsGiveTheSceneAndPictureOfVersion29) {
    const std::pair<const char*, LevelWriter> levels[] = {{"room with door", roomWithDoor()},
                                                          {"demo level", bspwriter::makeDemoLevel()}};
    for (const auto& [name, writer] : levels) {
        // Without a call to setFormat the writer produces the narrow version 29 file that serves
        // as the reference.
        const std::vector<uint8_t> narrow = writer.build();
        const Scene reference = load(narrow);
        ASSERT_FALSE(reference.polygons.empty()) << name;
        const std::string referenceBytes = SceneBytes(reference).out;
        const Image referencePicture = render(reference);
        for (BspFormat format : {BspFormat::bsp2, BspFormat::bsp2Early}) {
            SCOPED_TRACE(std::string(name) + (format == BspFormat::bsp2 ? ", BSP2" : ", 2PSB"));
            const std::vector<uint8_t> wide = buildAs(writer, format);
            ASSERT_EQ(bspFormatOf(wide.data()), format);
            const BspHeader header = BspHeader::read(wide.data());
            const BspHeader narrowHeader = BspHeader::read(narrow.data());
            // Both files must hold equally many faces, at 28 bytes wide and 20 narrow. Multiplying
            // crosswise compares the counts without a division that could round.
            EXPECT_EQ(header.lump(LumpIndex::faces).length * 20, narrowHeader.lump(LumpIndex::faces).length * 28);
            // An edge holds two vertex numbers, which grow from two bytes each to four.
            EXPECT_EQ(header.lump(LumpIndex::edges).length, narrowHeader.lump(LumpIndex::edges).length * 2);

            const Scene scene = load(wide);
            EXPECT_EQ(scene.polygons.size(), reference.polygons.size());
            // EXPECT_TRUE around == keeps a mismatch from printing the whole binary string.
            EXPECT_TRUE(SceneBytes(scene).out == referenceBytes);
            EXPECT_TRUE(render(scene).pixels == referencePicture.pixels);
        }
    }
}

// Vertex numbers past 65535 and plane numbers past 32767 only fit BSP2.
TEST(Bsp2, IndicesPastSixteenBits) {
    LevelWriter writer;
    const int32_t wall = writer.addSolidTexture("wall", 8, 8, 1);
    // 33000 triangles at different heights give 99000 different corners and 33000 different
    // planes, past both 16-bit limits.
    const int triangles = 33000;
    for (int k = 0; k < triangles; ++k) {
        const float z = float(k);
        writer.addFace({Vec3(0, 0, z), Vec3(0, 8, z), Vec3(8, 0, z)}, wall);
    }
    writer.addEntity({{"classname", "worldspawn"}});
    // The narrow format must refuse the level rather than cut its indices short. The same writer
    // is then used again for BSP2.
    EXPECT_THROW(writer.build(), std::length_error);

    const Scene scene = load(buildAs(writer, BspFormat::bsp2));
    ASSERT_EQ(scene.polygons.size(), size_t(triangles));
    for (int k : {0, 21845, 21846, 32767, 32999}) {  // vertex 65536 is a corner of triangle 21845
        SCOPED_TRACE(k);
        // Polygons keep the order in which the faces were added, and z = k is exact in a float, so
        // the height tells which triangle was read. A vertex number cut to 16 bits would fetch a
        // corner at another height.
        const Polygon& p = scene.polygons[size_t(k)];
        ASSERT_EQ(p.vertices.size(), 3u);
        const float z = float(k);
        EXPECT_EQ(p.vertices[0], Vec3(0, 0, z));
        EXPECT_EQ(p.vertices[1], Vec3(0, 8, z));
        EXPECT_EQ(p.vertices[2], Vec3(8, 0, z));
    }
}

TEST(Bsp2, DamagedWideRecordsAreRefused) {
    const std::vector<uint8_t> sound = buildAs(roomWithDoor(), BspFormat::bsp2);
    // Shows that the undamaged file loads, so each refusal below comes from the damage. The room,
    // the box and the door have six faces each.
    ASSERT_EQ(load(sound).polygons.size(), 18u);
    const BspHeader header = BspHeader::read(sound.data());
    auto offset = [&](LumpIndex lump) { return size_t(header.lump(lump).offset); };
    // Gives the number of records in a lump as text, for the ends of the expected messages.
    auto count = [&](LumpIndex lump, size_t size) { return std::to_string(size_t(header.lump(lump).length) / size); };
    const size_t face0 = offset(LumpIndex::faces);
    // A wide edge takes 8 bytes, so edge 1 starts 8 bytes into the lump, with its start vertex
    // first.
    const size_t edge1 = offset(LumpIndex::edges) + 8;
    const std::string edges = count(LumpIndex::edges, 8), vertices = count(LumpIndex::vertices, 12),
                      planes = count(LumpIndex::planes, 20), texInfos = count(LumpIndex::texInfo, 40);
    // Writes four bytes, lowest first. The 64-bit parameter takes both -1 and 0xffffffff, and the
    // cast to uint32_t wraps, so either is stored as four bytes of ff.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, int64_t value) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(value) >> (8 * i));
    };
    // The first surfedge written refers to edge 1 forwards, from its start vertex.
    const size_t firstSurfEdge = offset(LumpIndex::surfEdges);
    // The cases that damage edge 1 depend on this: they are reported for face 0 only because its
    // first surfedge leads there.
    ASSERT_EQ(readInt32(&sound[firstSurfEdge]), 1);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string message;
    };
    // In a wide face record the plane is at byte 0, the side at 4, the edge count at 12 and the
    // texinfo at 16. The last case changes the length of lump 7: entries of 8 bytes begin after
    // the 4-byte tag, with the length in their second half, so it lies at 8 + 8 * 7. The 18 faces
    // then measure 18 * 20 = 360 bytes, which hold only 12 whole records of 28, and model 1,
    // starting at face 12, is the first that no longer fits.
    const Case cases[] = {
        {"plane past 16 bits", [&](auto& b) { put32(b, face0, 65536); }, "face 0 uses plane 65536 of " + planes},
        {"negative plane", [&](auto& b) { put32(b, face0, -1); }, "face 0 uses plane -1 of " + planes},
        {"negative edge count", [&](auto& b) { put32(b, face0 + 12, -70000); },
         "face 0 has a negative edge count -70000"},
        {"surfedges past the lump", [&](auto& b) { put32(b, face0 + 12, 70000); },
         "face 0 uses surfedges 0..69999 of " + count(LumpIndex::surfEdges, 4)},
        {"texinfo past 16 bits", [&](auto& b) { put32(b, face0 + 16, 40000); },
         "face 0 uses texinfo 40000 of " + texInfos},
        {"edge past the lump", [&](auto& b) { put32(b, firstSurfEdge, 1 << 20); },
         "face 0 uses edge 1048576 of " + edges},
        {"vertex past 16 bits", [&](auto& b) { put32(b, edge1, 70000); }, "face 0 uses vertex 70000 of " + vertices},
        {"vertex at the top of 32 bits", [&](auto& b) { put32(b, edge1, 0xffffffffu); },
         "face 0 uses vertex 4294967295 of " + vertices},
        {"faces lump sized for narrow records",
         [&](auto& b) { put32(b, 8 + 8 * 7, header.lump(LumpIndex::faces).length * 20 / 28); },
         "model 1 uses faces 12..17 of 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so damage does not add up.
        std::vector<uint8_t> bytes = sound;
        c.damage(bytes);
        Scene scene;
        const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
        EXPECT_EQ(error, c.message);
        // A refused file must leave no polygons behind from the part already read.
        EXPECT_TRUE(scene.polygons.empty());
    }

    // A side far from 0 and 1 is not refused, but must not overflow.
    std::vector<uint8_t> bytes = sound;
    // Byte 4 of the record is the side, set here to the largest int; the face must still be kept
    // among the 18.
    put32(bytes, face0 + 4, INT32_MAX);
    EXPECT_EQ(load(bytes).polygons.size(), 18u);
}

// Whatever the bytes of a BSP2 file, a load succeeds or names a fault; under
// the sanitizers this also shows that nothing is read outside the buffer.
TEST(Bsp2, RandomCorruptionIsRefusedOrLoaded) {
    const std::vector<uint8_t> sound = buildAs(roomWithDoor(), BspFormat::bsp2);
    // With a fixed seed the generator gives the same numbers on each run, so a failing round can
    // be repeated.
    std::mt19937 random(2);
    size_t refused = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = sound;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Past the four-byte tag, so the file stays BSP2.
            const size_t at = 4 + random() % (bytes.size() - 4);
            // Half of the changes write a random byte, a quarter 0xff and a quarter 0x80. The last
            // two set the top bit, which in the high byte of a field makes a negative or very
            // large number.
            bytes[at] = uint8_t(random() % 2 ? random() : (random() % 2 ? 0xff : 0x80));
        }
        // Every tenth round also shortens the file, to a length between 4 bytes, which keeps the
        // tag, and one byte less than before.
        if (round % 10 == 0) bytes.resize(4 + random() % (bytes.size() - 4));
        Scene scene;
        const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
        if (!error.empty())
            ++refused;
        else
            EXPECT_FALSE(scene.cameras.empty());
    }
    // At least a tenth of the 2000 rounds must be refused, which shows that the changes do reach
    // the loader's checks.
    EXPECT_GT(refused, 200u);
}

}  // namespace levelray
