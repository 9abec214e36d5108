/*
 * Checks how palette images become textures, how texture coordinates wrap, and which frame of an
 * animated texture a face shows at a given time. The decoding tests place a raw record in a
 * tightly sized buffer and compare the resulting bytes with the palette. The animation tests build
 * a whole level, then run animateTextures on a copy of the loaded scene and read the texture
 * indices back from its polygons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "geometry/game_clock.h"
#include "geometry/texel.h"
#include "level/palette.h"
#include "level/texture.h"
#include "tests/support/level_fixtures.h"

namespace levelray {

namespace {

// Stores the value low byte first, whatever the byte order of the machine. It is copied into an
// unsigned integer so that negative sizes shift cleanly. The four bytes at the position must
// already exist.
void putInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

// A miptex record placed one byte into its buffer (so no field is aligned),
// with its level-0 image `gap` bytes after the head and the buffer ending
// right after that image. Mip levels 1 to 3 point far outside.
struct MipTexBuffer {
    // Lays out a name of 16 bytes, width at 16, height at 20 and four image offsets from 24, so
    // the head is 40 bytes long. With the usual gap the image starts at 48, counted from the
    // record and not from the buffer. A 16 by 16 image makes the buffer 1 + 48 + 256 = 305 bytes.
    MipTexBuffer(int32_t width, int32_t height, const std::vector<uint8_t>& image, size_t gap = 8) {
        size_t level0 = 40 + gap;
        size = 1 + level0 + image.size();
        // Allocated at exactly this size, so a read past the image leaves the allocation and a
        // memory checker can report it.
        bytes.reset(new uint8_t[size]);
        // Sized once and filled in place: gcc 12 misreads a growing insert here.
        std::vector<uint8_t> record(level0 + image.size(), 0x77);
        std::memcpy(record.data(), "test", 5);
        putInt32(record, 16, width);
        putInt32(record, 20, height);
        putInt32(record, 24, int32_t(level0));
        // Only level 0 is real. A decoder that followed one of these offsets would read far
        // outside the buffer.
        for (int i = 1; i < 4; ++i) putInt32(record, 24 + 4 * size_t(i), 1 << 30);
        std::copy(image.begin(), image.end(), record.begin() + std::ptrdiff_t(level0));
        bytes[0] = 0;
        std::memcpy(bytes.get() + 1, record.data(), record.size());
    }
    // The address handed to the decoder is one byte off the allocation's alignment, so its fields
    // have to be read bytewise or by memcpy.
    const uint8_t* record() const { return bytes.get() + 1; }
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

}  // namespace

// Three bytes per entry in the order red, green, blue: the first four greys, then entry 255, which
// starts at 3 * 255 = 765.
TEST(Palette, KnownColours) {
    const uint8_t first[12] = {0, 0, 0, 15, 15, 15, 31, 31, 31, 47, 47, 47};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(quakePalette[i], first[i]) << i;
    EXPECT_EQ(quakePalette[765], 159);
    EXPECT_EQ(quakePalette[766], 91);
    EXPECT_EQ(quakePalette[767], 83);
}

TEST(Texture, DecodeMipTex) {
    std::vector<uint8_t> image(256);
    // Holds each palette index once, with texel i showing index i, so one image covers the whole
    // palette.
    for (int i = 0; i < 256; ++i) image[size_t(i)] = uint8_t(i);
    MipTexBuffer buffer(16, 16, image);
    Texture t = decodeMipTex(buffer.record(), quakePalette);
    ASSERT_EQ(t.width, 16);
    ASSERT_EQ(t.height, 16);
    EXPECT_EQ(t.rowStride, 64);
    EXPECT_EQ(t.bytesPerPixel, 4);
    ASSERT_EQ(t.pixels.size(), 1024u);
    ASSERT_EQ(t.fullbright.size(), 256u);

    const uint8_t index0[4] = {0, 0, 0, 255};
    // Pixels are stored blue, green, red, alpha, the reverse of the palette's order: entry 255 is
    // 159, 91, 83 there and 83, 91, 159 here.
    const uint8_t index255[4] = {83, 91, 159, 255};
    EXPECT_EQ(std::memcmp(&t.pixels[0], index0, 4), 0);
    EXPECT_EQ(std::memcmp(&t.pixels[4 * 255], index255, 4), 0);
    // Indices 224 to 255 light themselves; these two lines pin both sides of that border.
    EXPECT_EQ(t.fullbright[223], 0);
    EXPECT_NE(t.fullbright[224], 0);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.pixels[4 * size_t(i)], quakePalette[3 * i + 2]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 1], quakePalette[3 * i + 1]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 2], quakePalette[3 * i]);
        EXPECT_EQ(t.pixels[4 * size_t(i) + 3], 255);
        EXPECT_EQ(t.fullbright[size_t(i)] != 0, i >= 224);
    }
    // Row 1 starts at texel 16 (index 16), one row stride in.
    EXPECT_EQ(texelColor(t, 0, 1), Vec3(quakePalette[48] / 255.0f, quakePalette[49] / 255.0f,
                                        quakePalette[50] / 255.0f));
}

// A model's skin or sprite frame and a level's texture become textures alike.
TEST(Texture, PaletteImagesMarkTheirSelfLitAndSeeThroughTexels) {
    // Chosen for the edges: 223 and 224 lie on either side of the self-lit border, and 255 is both
    // self-lit and see-through.
    const uint8_t indices[6] = {0, 224, 255, 17, 223, 1};  // 3 x 2
    for (bool allBright : {false, true}) {
        SCOPED_TRACE(allBright);
        const Texture t = paletteTexture(indices, 3, 2, quakePalette, allBright);
        EXPECT_EQ(t.width, 3);
        EXPECT_EQ(t.height, 2);
        EXPECT_EQ(t.rowStride, 12);
        ASSERT_EQ(t.pixels.size(), 24u);
        for (size_t i = 0; i < 6; ++i) {
            const unsigned c = indices[i];
            const uint8_t bgra[4] = {quakePalette[3 * c + 2], quakePalette[3 * c + 1], quakePalette[3 * c], 255};
            EXPECT_EQ(std::memcmp(&t.pixels[4 * i], bgra, 4), 0) << i;
        }
        // Only 224 and 255, at places 1 and 2, light themselves. With allBright set all six do,
        // while the pixels stay the same.
        const std::vector<uint8_t> own = {0, 1, 1, 0, 0, 0};
        EXPECT_EQ(t.fullbright, allBright ? std::vector<uint8_t>(6, 1) : own);
    }
    // Marks the texels of index 255. The result is null when the image has none, as in the last
    // check, where a size of 2 by 1 covers just 0 and 224.
    const std::shared_ptr<const SeeThroughMask> mask = paletteSeeThrough(indices, 3, 2);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 3);
    EXPECT_EQ(mask->height, 2);
    EXPECT_EQ(mask->clear, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
    // Index 255 only counts inside the image.
    EXPECT_FALSE(paletteSeeThrough(indices, 2, 1));
}

TEST(Texture, DecodeRejectsSizesWithoutTexels) {
    // The pair -2 and -3 multiplies to a positive 6, so a check on the product alone would let it
    // through. With no image the buffer ends where level 0 would begin, so reading even one texel
    // would go outside it.
    const int32_t sizes[][2] = {{0, 16}, {16, 0}, {-2, -3}, {-4, 4}};
    for (const auto& size : sizes) {
        MipTexBuffer buffer(size[0], size[1], {});
        Texture t = decodeMipTex(buffer.record(), quakePalette);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_TRUE(t.pixels.empty());
        EXPECT_TRUE(t.fullbright.empty());
    }
}

TEST(Texture, Checker) {
    Texture t = makeCheckerTexture();
    ASSERT_EQ(t.width, 64);
    ASSERT_EQ(t.height, 64);
    EXPECT_EQ(t.rowStride, 256);
    const Vec3 blue(0, 0, 1), magenta(1, 0, 1);
    // Squares are 16 texels wide, blue where x / 16 + y / 16 is even and magenta where it is odd.
    // Texel (63, 32) gives 3 + 2 = 5, so magenta.
    EXPECT_EQ(texelColor(t, 0, 0), blue);
    EXPECT_EQ(texelColor(t, 15, 15), blue);
    EXPECT_EQ(texelColor(t, 16, 0), magenta);
    EXPECT_EQ(texelColor(t, 0, 16), magenta);
    EXPECT_EQ(texelColor(t, 16, 16), blue);
    EXPECT_EQ(texelColor(t, 63, 32), magenta);
    const uint8_t magentaBytes[4] = {255, 0, 255, 255};
    EXPECT_EQ(std::memcmp(&t.pixels[16 * 4], magentaBytes, 4), 0);
    ASSERT_EQ(t.fullbright.size(), 4096u);
    for (uint8_t bit : t.fullbright) EXPECT_NE(bit, 0);
}

TEST(Texture, WrapTexel) {
    struct Case {
        float coordinate;
        int size;
        int expected;
    };
    // The coordinate is rounded to the nearest whole number, halves away from zero, and then
    // wrapped to 0..size-1: -1.5 becomes -2 and wraps to 6 in a size of 8. A size of 0 or less, or
    // a NaN, gives 0. The values near 6e9 exceed 32 bits and must still wrap correctly: 6e9 leaves
    // 1 when divided by 7.
    const Case cases[] = {
        {-0.5f, 8, 7},   {8.4f, 8, 0},   {0.5f, 8, 1},     {0.49f, 8, 0},   {-1.5f, 8, 6},
        {17.0f, 8, 1},   {-8.0f, 8, 0},  {-9.0f, 8, 7},    {3.0f, 1, 0},    {5.0f, 0, 0},
        {5.0f, -3, 0},   {NAN, 8, 0},    {6e9f, 7, int(int64_t(6e9f) % 7)}, {-6e9f, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(wrapTexel(c.coordinate, c.size), c.expected);
    }
    // For infinity only the range is fixed, because the result is used as an index.
    int big = wrapTexel(INFINITY, 5);
    EXPECT_TRUE(big >= 0 && big < 5);
}

}  // namespace levelray

namespace levelray {


// A face of "+0lamp" in a level with four frames of it (entries 0 to 3), and
// a face of an incomplete sequence ("+0gap", "+2gap": entries 4 and 5) that
// the game refuses to animate.
TEST(TextureAnimation, FacesShowTheFrameOfTheMoment) {
    fixtures::LevelWriter w;
    const int32_t lamp = w.addSolidTexture("+0lamp", 16, 16, 10);
    int32_t index = 20;
    for (const char* name : {"+1lamp", "+2lamp", "+3lamp"}) w.addSolidTexture(name, 16, 16, uint8_t(index++));
    const int32_t gap = w.addSolidTexture("+0gap", 16, 16, 30);
    w.addSolidTexture("+2gap", 16, 16, 40);
    w.addSolidTexture("+1other", 16, 16, 50);
    w.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), lamp, fixtures::Facing::outward);
    w.addBox(Vec3(32, -8, -8), Vec3(48, 8, 8), gap, fixtures::Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    const Scene loaded = fixtures::build(w);
    ASSERT_EQ(loaded.animations.size(), 1u);
    EXPECT_EQ(loaded.animations[0].frames, (std::vector<int32_t>{0, 1, 2, 3}));
    // Every frame of the sequence a face uses is decoded; unused textures are not.
    for (size_t i = 0; i < loaded.textures.size(); ++i) EXPECT_EQ(loaded.textures[i].width, i <= 4 ? 16 : 0) << i;
    // Frames advance five times a second: time 1.0 is step 5, and 5 % 4 shows frame 1. The pair
    // 1.19 and 1.2 pins the moment of a change, from step 5 to step 6. The times are not in order,
    // since the frame must depend on the time alone.
    for (const auto& [time, shown] : std::vector<std::pair<double, int32_t>>{
             {1.0, 1}, {0.0, 0}, {0.5, 2}, {0.7, 3}, {2.0, 2}, {1.19, 1}, {1.2, 2}}) {
        SCOPED_TRACE(time);
        // A fresh copy for each time, because animateTextures writes the shown index into the
        // polygons.
        Scene scene = loaded;
        animateTextures(scene, time);
        ASSERT_EQ(scene.polygons.size(), 12u);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(scene.polygons[i].material.textureIndex, i < 6 ? shown : 4) << i;
    }
}

}  // namespace levelray

namespace levelray {

// A button of "+0btn"/"+1btn" with its one-frame other sequence "+abtn",
// drawn by the world, by a func_button with frame 1 and by one with frame 0;
// "+alet"/"+blet" alone, on the world, animates on its own.
TEST(TextureAnimation, ABrushEntityWithAFrameShowsTheOtherSequence) {
    fixtures::LevelWriter w;
    const int32_t btn0 = w.addSolidTexture("+0btn", 16, 16, 10);
    const int32_t btn1 = w.addSolidTexture("+1btn", 16, 16, 20);
    const int32_t btnA = w.addSolidTexture("+abtn", 16, 16, 30);
    const int32_t letA = w.addSolidTexture("+alet", 16, 16, 40);
    // The capital B is deliberate: frame letters count the same in either case.
    const int32_t letB = w.addSolidTexture("+Blet", 16, 16, 50);
    w.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), btn0, fixtures::Facing::outward);
    w.addBox(Vec3(32, -8, -8), Vec3(48, 8, 8), letA, fixtures::Facing::outward);
    const int32_t pressed = w.beginModel();
    // This button is drawn with the second frame, so switching to the other sequence must work
    // from any of its frames.
    w.addBox(Vec3(64, -8, -8), Vec3(80, 8, 8), btn1, fixtures::Facing::outward);
    const int32_t rest = w.beginModel();
    w.addBox(Vec3(96, -8, -8), Vec3(112, 8, 8), btn0, fixtures::Facing::outward);
    w.addEntity({{"classname", "worldspawn"}});
    w.addEntity({{"classname", "func_button"}, {"model", "*" + std::to_string(pressed)}, {"frame", "1"}});
    w.addEntity({{"classname", "func_button"}, {"model", "*" + std::to_string(rest)}, {"frame", "0"}});
    const Scene loaded = fixtures::build(w);
    ASSERT_EQ(loaded.polygons.size(), 24u);
    // No face names this entry directly; it is reached only through the entity's frame of 1.
    EXPECT_EQ(loaded.textures[size_t(btnA)].width, 16) << "the other sequence is decoded for the pressed button";
    // Polygons: the world's (button, letters), then the models' in their order.
    const auto shownAt = [&](double time) {
        Scene scene = loaded;
        animateTextures(scene, time);
        std::vector<int32_t> shown;
        // Each box has six faces of one texture, so every sixth polygon stands for a whole box.
        for (size_t i = 0; i < scene.polygons.size(); i += 6) shown.push_back(scene.polygons[i].material.textureIndex);
        return shown;
    };
    std::vector<int32_t> at0 = shownAt(0.0), at1 = shownAt(1.0);
    // Sorted so that the check does not depend on the order in which the models are placed.
    std::sort(at0.begin(), at0.end());
    std::sort(at1.begin(), at1.end());
    EXPECT_EQ(at0, (std::vector<int32_t>{btn0, btn0, btnA, letA}));
    // Second 1 is step 5, and 5 % 2 picks the second frame: both unpressed buttons show btn1 and
    // the letters letB. The pressed button stays on btnA, the single frame of its sequence.
    EXPECT_EQ(at1, (std::vector<int32_t>{btn1, btn1, btnA, letB}));
}

}  // namespace levelray
