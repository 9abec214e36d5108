#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bspwriter/bspwriter.h"
#include "level/loader.h"
#include "level/palette.h"
#include "render/baked.h"
#include "render/shader.h"

namespace levelray {

namespace {

using bspwriter::KeyValues;
using bspwriter::LevelWriter;

constexpr uint8_t kWallTexel = 150;      // (115, 67, 83), not fullbright
constexpr uint8_t kGlowingTexel = 240;   // fullbright
constexpr int kSide = 6;                 // samples per side of the wall's 16-texel lightmap

// The wall stands 64 units ahead of the level's camera (at the origin,
// looking along +x), 64 x 64 units, s running along +y from offset 4 and t
// along -z from offset 8. Its s extent is -28 .. 36 and its t extent -24 ..
// 40, so at 16 texels a luxel its lightmap is 6 x 6 samples from (-32, -32).
// The centre ray meets it at u = 4, v = 8: lu = 36 / 16 = 2.25 and lv = 40 /
// 16 = 2.5, between samples 2 and 3 of both axes with weights 0.25 and 0.5.
struct Wall {
    std::string texture = "wall";
    uint8_t texel = kWallTexel;
    std::vector<uint8_t> lighting;
    int32_t lightOffset = 0;
    std::array<uint8_t, 4> styles{{0, 255, 255, 255}};
    std::vector<KeyValues> entities;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bspx;

    LevelWriter writer() const {
        LevelWriter w;
        bspwriter::FaceDesc face;
        face.corners = {Vec3(64, -32, -32), Vec3(64, -32, 32), Vec3(64, 32, 32), Vec3(64, 32, -32)};
        if (bspwriter::frontNormal(face.corners).x > 0.0f) face.corners = {face.corners.rbegin(), face.corners.rend()};
        face.texture = w.addSolidTexture(texture, 16, 16, texel);
        face.hasAxes = true;
        face.axes = {Vec3(0, 1, 0), 4.0f, Vec3(0, 0, -1), 8.0f};
        face.lightOffset = lightOffset;
        face.styles = styles;
        w.addFace(face);
        w.addLighting(lighting);
        for (const auto& [name, bytes] : bspx) w.addBspxLump(name, bytes);
        w.addEntity({{"classname", "worldspawn"}});
        w.addEntity({{"classname", "info_intermission"}, {"origin", "0 0 0"}, {"mangle", "0 0 0"}});
        for (const KeyValues& e : entities) w.addEntity(e);
        return w;
    }
};

// One slot of `side` x `side` samples of 7, with a, b, c, d at (i, j),
// (i + 1, j), (i, j + 1), (i + 1, j + 1).
std::vector<uint8_t> slot(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int side = kSide, int i = 2, int j = 2) {
    std::vector<uint8_t> samples(size_t(side * side), 7);
    samples[size_t(j * side + i)] = a;
    samples[size_t(j * side + i + 1)] = b;
    samples[size_t((j + 1) * side + i)] = c;
    samples[size_t((j + 1) * side + i + 1)] = d;
    return samples;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three colour slots interleaved: red, green and blue samples of each sample in turn.
std::vector<uint8_t> interleaved(const std::vector<uint8_t>& r, const std::vector<uint8_t>& g,
                                 const std::vector<uint8_t>& b) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < r.size(); ++i) rgb.insert(rgb.end(), {r[i], g[i], b[i]});
    return rgb;
}

Vec3 texelColour(uint8_t index) {
    return Vec3(quakePalette[3 * index] / 255.0f, quakePalette[3 * index + 1] / 255.0f,
                quakePalette[3 * index + 2] / 255.0f);
}

Vec3 times(const Vec3& colour, const Vec3& factor) {
    return Vec3(colour.x * factor.x, colour.y * factor.y, colour.z * factor.z);
}

Vec3 grey(float f) { return Vec3(f, f, f); }

// The colour of the centre ray in baked lighting, gamma 1.
Vec3 centre(const Scene& scene) {
    RenderSettings settings;
    settings.gamma = 1.0f;
    settings.lighting = Lighting::baked;
    return Shader(settings, scene, scene, scene.cameras.at(0)).traceRay(0.0f, 0.0f);
}

Scene load(const Wall& wall) {
    const std::vector<uint8_t> bytes = wall.writer().build();
    Scene scene;
    EXPECT_EQ(buildScene(bytes.data(), bytes.size(), scene).message, "");
    return scene;
}

void expectColour(const Vec3& got, const Vec3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// The samples of the mono cases: top = 100 + 40 * 0.25 = 110, bottom = 60 +
// 120 * 0.25 = 90, value = 110 + (90 - 110) * 0.5 = 100, at style scale
// 1.03125: 103.125.
const std::vector<uint8_t> kBlend = slot(100, 140, 60, 180);
const std::vector<uint8_t> kTwenty = slot(20, 20, 20, 20);  // 20.625 at the normal scale

KeyValues light(const std::string& classname, const std::string& style, const std::string& spawnflags) {
    return {{"classname", classname}, {"origin", "0 0 0"}, {"style", style}, {"spawnflags", spawnflags}};
}

}  // namespace

TEST(BakedLight, PixelsComputedByHand) {
    struct Case {
        const char* what;
        Wall wall;
        Vec3 factor;  // the light factor per channel the texel is multiplied by
        uint8_t texel = kWallTexel;
    };
    auto wall = [](std::vector<uint8_t> lighting, std::array<uint8_t, 4> styles = {{0, 255, 255, 255}}) {
        Wall w;
        w.lighting = std::move(lighting);
        w.styles = styles;
        return w;
    };
    Wall offset = wall(joined(slot(1, 1, 1, 1), kBlend));
    offset.lightOffset = kSide * kSide;
    Wall switchedOff = wall(joined(kBlend, kTwenty), {{0, 32, 255, 255}});
    switchedOff.entities = {light("light", "32", "1")};
    Wall switchedOn = switchedOff;
    switchedOn.entities = {light("light", "32", "0"), light("info_null", "32", "1")};
    Wall fluoroOff = switchedOff;
    fluoroOff.entities = {light("light_fluoro", "32", "3")};
    Wall noOffset = wall(kBlend);
    noOffset.lightOffset = -1;
    Wall beyond = wall(kBlend);
    beyond.lightOffset = 1;  // one sample past the lump's end
    Wall liquid = noOffset;
    liquid.texture = "*water";
    Wall glowing = noOffset;
    glowing.texel = kGlowingTexel;
    Wall shifted = wall(slot(100, 140, 60, 180, 10, 4, 4));
    // Luxel 8: s -28 .. 36 gives samples floor(-3.5) = -4 .. ceil(4.5) = 5, 10
    // of them from -32, lu = 36 / 8 = 4.5; t -24 .. 40 gives -3 .. 5, 9 from
    // -24, lv = 32 / 8 = 4. So 100 + 40 * 0.5 = 120 at weight 1, 123.75.
    shifted.lighting.resize(10 * 9);
    shifted.bspx = {{"LMSHIFT", {3}}};

    const std::vector<Case> cases = {
        {"bilinear weights", wall(kBlend), grey(103.125f / 127.5f)},
        {"slot at an offset", offset, grey(103.125f / 127.5f)},
        {"slots summed in order", wall(joined(kBlend, kTwenty), {{0, 5, 255, 255}}), grey(123.75f / 127.5f)},
        {"slots after the first 255 unused", wall(joined(kBlend, kTwenty), {{0, 255, 5, 255}}),
         grey(103.125f / 127.5f)},
        {"clamped at 255", wall(joined(slot(200, 200, 200, 200), slot(200, 200, 200, 200)), {{0, 1, 255, 255}}),
         grey(2.0f)},
        {"switched-off style", switchedOff, grey(103.125f / 127.5f)},
        {"style switched on, or off by no light", switchedOn, grey(123.75f / 127.5f)},
        {"any light classname, spawnflags 3", fluoroOff, grey(103.125f / 127.5f)},
        {"no lightmap offset", noOffset, grey(0.0f)},
        {"first style 255", wall(kBlend, {{255, 0, 0, 0}}), grey(0.0f)},
        {"lightmap beyond the lump", beyond, grey(0.0f)},
        {"empty lighting lump", wall({}), grey(1.0f)},
        {"liquid", liquid, grey(1.0f)},
        {"fullbright texel", glowing, grey(1.0f), kGlowingTexel},
        {"LMSHIFT luxel size", shifted, grey(123.75f / 127.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectColour(centre(load(c.wall)), times(texelColour(c.texel), c.factor));
    }
}

TEST(BakedLight, TracedLightingIgnoresTheLightmaps) {
    Wall wall;
    wall.lighting = kBlend;
    const Scene scene = load(wall);
    RenderSettings settings;
    settings.gamma = 1.0f;
    settings.shadowRays = 0;
    settings.occlusionRays = 0;
    // No light entity and no ambient: black.
    expectColour(Shader(settings, scene, scene, scene.cameras[0]).traceRay(0.0f, 0.0f), grey(0.0f));
}

namespace {

// Red as the mono blend (103.125), green 0, blue clamped (255 * 1.03125 > 255).
const std::vector<uint8_t> kColour = interleaved(kBlend, slot(0, 0, 0, 0), slot(255, 255, 255, 255));
const Vec3 kColourFactor(103.125f / 127.5f, 0.0f, 2.0f);

struct TempLevel {
    std::string bsp, lit;
    explicit TempLevel(const std::string& name)
        : bsp(testing::TempDir() + name + ".bsp"), lit(testing::TempDir() + name + ".lit") {}
    ~TempLevel() {
        std::remove(bsp.c_str());
        std::remove(lit.c_str());
    }
    void write(const Wall& wall, const std::vector<uint8_t>* litBytes) const {
        ASSERT_TRUE(wall.writer().writeFile(bsp));
        std::remove(lit.c_str());
        if (!litBytes) return;
        FILE* f = std::fopen(lit.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(litBytes->data(), 1, litBytes->size(), f);
        std::fclose(f);
    }
    LoadResult load(Scene& scene, bool colourFile = true) const {
        LoadOptions options;
        options.colourFile = colourFile;
        const LoadResult result = loadLevelFile(bsp, scene, options);
        fitCamerasToImage(scene.cameras, 320, 240);
        return result;
    }
};

}  // namespace

TEST(BakedLight, ColourFromLitFileOrBspxLump) {
    Wall wall;
    wall.lighting = kBlend;
    const Vec3 mono = times(texelColour(kWallTexel), grey(103.125f / 127.5f));
    const Vec3 coloured = times(texelColour(kWallTexel), kColourFactor);
    TempLevel level("baked_colour");

    const std::vector<uint8_t> lit = bspwriter::litFile(kColour);
    level.write(wall, &lit);
    Scene scene;
    ASSERT_TRUE(level.load(scene).status.ok());
    expectColour(centre(scene), coloured);
    // Traced renders never look for the file.
    ASSERT_TRUE(level.load(scene, false).status.ok());
    expectColour(centre(scene), mono);

    // The level's own colour comes first.
    Wall inFile = wall;
    inFile.bspx = {{"RGBLIGHTING", kColour}};
    const std::vector<uint8_t> otherLit = bspwriter::litFile(std::vector<uint8_t>(kColour.size(), 0));
    level.write(inFile, &otherLit);
    LoadResult loaded = level.load(scene);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message;
    EXPECT_TRUE(loaded.notes.empty());
    expectColour(centre(scene), coloured);
    expectColour(centre(load(inFile)), coloured);
}

TEST(BakedLight, InvalidColourIsIgnoredWithANote) {
    Wall wall;
    wall.lighting = kBlend;
    const Vec3 mono = times(texelColour(kWallTexel), grey(103.125f / 127.5f));
    const std::string sizes = "does not match the lighting lump of 36 bytes (accepted: 116 bytes)";
    struct Case {
        std::vector<uint8_t> lit;
        std::string reason;
    };
    std::vector<uint8_t> shortColour = kColour;
    shortColour.pop_back();
    const std::vector<Case> cases = {
        {bspwriter::litFile(kColour, 2), "version 2 (accepted: 1)"},
        {bspwriter::litFile(shortColour), "file of 115 bytes " + sizes},
        {bspwriter::litFile(joined(kColour, {1})), "file of 117 bytes " + sizes},
        {{'Q', 'L', 'I', 'T', 1}, "file of 5 bytes ends inside its header"},
        {{'Q', 'L', 'I'}, "file does not start with QLIT"},
        {joined({'W', 'A', 'D', '2', 1, 0, 0, 0}, kColour), "file does not start with QLIT"},
    };
    TempLevel level("baked_invalid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        level.write(wall, &c.lit);
        Scene scene;
        const LoadResult loaded = level.load(scene);
        ASSERT_TRUE(loaded.status.ok()) << loaded.status.message;
        ASSERT_EQ(loaded.notes.size(), 1u);
        EXPECT_EQ(loaded.notes[0], "Ignoring colour light of " + level.lit + ": " + c.reason);
        expectColour(centre(scene), mono);
    }

    // An RGBLIGHTING lump of the wrong length is ignored the same way, and the .lit then used.
    Wall inFile = wall;
    inFile.bspx = {{"RGBLIGHTING", shortColour}};
    const std::vector<uint8_t> lit = bspwriter::litFile(kColour);
    level.write(inFile, &lit);
    Scene scene;
    const LoadResult loaded = level.load(scene);
    ASSERT_EQ(loaded.notes.size(), 1u);
    EXPECT_EQ(loaded.notes[0], "Ignoring colour light of " + level.bsp +
                                   ": RGBLIGHTING lump of 107 bytes does not match the lighting lump of 36 bytes "
                                   "(accepted: 108 bytes)");
    expectColour(centre(scene), times(texelColour(kWallTexel), kColourFactor));
}

// The factor itself, for inputs a level cannot easily hold.
TEST(BakedLight, FactorStaysInsideTheLightmap) {
    BakedLighting lighting;
    lighting.mono = {10, 20, 30, 40};
    FaceLightmap map;
    map.slots = 1;
    map.styles[0] = 0;
    map.width = 2;
    map.height = 2;
    Material m;
    m.sAxis = Vec3(1, 0, 0);
    m.tAxis = Vec3(0, 1, 0);
    auto at = [&](float x, float y) { return bakedLight(lighting, map, m, Vec3(x, y, 0)).x; };
    EXPECT_EQ(at(-100.0f, -100.0f), 10.0f * 1.03125f / 127.5f);  // clamped to sample (0, 0)
    EXPECT_EQ(at(1e30f, 1e30f), 40.0f * 1.03125f / 127.5f);       // clamped to sample (1, 1)
    EXPECT_EQ(at(16.0f, 0.0f), 20.0f * 1.03125f / 127.5f);
    EXPECT_EQ(at(std::nanf(""), 16.0f), 10.0f * 1.03125f / 127.5f);  // not a number in u and v reads as 0
}

}  // namespace levelray
