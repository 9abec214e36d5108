#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/baked_light.h"

namespace levelray {

namespace {

// A 2 x 2 lightmap of 16-texel luxels from texture coordinate (0, 0), its
// slots from sample 1 on (sample 0 belongs to another face).
FaceLightmap squareMap(int32_t slots) {
    FaceLightmap map;
    map.offset = 1;
    map.slots = slots;
    map.styles[0] = 0;
    map.styles[1] = 5;
    map.styles[2] = 33;
    map.width = 2;
    map.height = 2;
    return map;
}

BakedLighting samples(std::vector<uint8_t> mono) {
    BakedLighting lighting;
    lighting.mono = std::move(mono);
    lighting.styleScale[0] = 1.0f;
    lighting.styleScale[5] = 2.0f;
    lighting.styleScale[33] = 0.0f;  // switched off
    return lighting;
}

TEST(LightmapLevel, BlendsTheFourNearestSamplesOfEachSlot) {
    // Slot 0: 10 30 / 50 90; slot 1 (twice as bright): 100 everywhere; slot 2 (off): 255.
    const BakedLighting lighting = samples({255, 10, 30, 50, 90, 100, 100, 100, 100, 255, 255, 255, 255});
    const struct {
        float u, v;
        int32_t slots;
        float level;
    } cases[] = {
        // Half way along s, a quarter down t: top 20, bottom 70, 20 + 50 / 4.
        {8.0f, 4.0f, 1, 32.5f},
        {8.0f, 4.0f, 2, 232.5f},
        {8.0f, 4.0f, 3, 232.5f},
        // Outside the samples the nearest edge holds.
        {-100.0f, 1000.0f, 1, 50.0f},
        {1000.0f, -5.0f, 1, 30.0f},
        {std::nanf(""), std::nanf(""), 1, 10.0f},
        {16.0f, 16.0f, 1, 90.0f},
    };
    for (const auto& c : cases) {
        const Vec3 level = lightmapLevel(lighting, squareMap(c.slots), c.u, c.v);
        EXPECT_EQ(level, Vec3(c.level, c.level, c.level)) << c.u << " " << c.v << " " << c.slots;
    }
    // Not limited to 255: bright slots add up.
    const BakedLighting bright = samples({0, 200, 200, 200, 200, 200, 200, 200, 200});
    EXPECT_EQ(lightmapLevel(bright, squareMap(2), 3.0f, 9.0f).x, 600.0f);
}

TEST(LightmapLevel, ColourSamplesGiveEachChannelItsOwnLevel) {
    BakedLighting lighting = samples({1, 1, 1, 1, 1});
    // Red 10 30 / 50 90, green 0, blue 255, after one sample of another face.
    lighting.colour = {9, 9, 9, 10, 0, 255, 30, 0, 255, 50, 0, 255, 90, 0, 255};
    EXPECT_EQ(lightmapLevel(lighting, squareMap(1), 8.0f, 4.0f), Vec3(32.5f, 0.0f, 255.0f));
}

}  // namespace

}  // namespace levelray
