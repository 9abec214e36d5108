/*
 * Blends a face's baked light samples at a texture coordinate. Each axis is first reduced to two
 * neighbouring sample indices and a fraction, and the two results then serve every style slot and
 * colour channel. The caller must pass a map whose samples all lie within the lighting data.
 */
#include "geometry/baked_light.h"

#include <algorithm>
#include <cstddef>

namespace levelray {

namespace {

// Position of a point between the samples of one lightmap axis.
struct AxisWeight {
    int32_t low = 0;
    int32_t high = 0;
    float fraction = 0.0f;
};

AxisWeight axisWeight(float coordinate, float texMin, float luxelSize, int32_t samples) {
    float l = (coordinate - texMin) / luxelSize;
    // Points outside the face take the light of its border samples, which keeps both indices
    // within the map.
    l = min(max(l, 0.0f), static_cast<float>(samples - 1));  // not-a-number gives 0
    AxisWeight w;
    w.low = static_cast<int32_t>(l);
    // With 5 samples, l = 2.5 gives 2, 3 and 0.5; l = 4 gives 4, 4 and 0, so the last sample
    // blends with itself.
    w.high = std::min(w.low + 1, samples - 1);
    w.fraction = l - static_cast<float>(w.low);
    return w;
}

// One channel: `stride` bytes per sample, this channel's byte first.
float channelLevel(const uint8_t* samples, size_t stride, const BakedLighting& lighting, const FaceLightmap& map,
                   const AxisWeight& s, const AxisWeight& t) {
    const size_t slotSize = size_t(map.width) * size_t(map.height);
    const size_t row0 = size_t(t.low) * size_t(map.width), row1 = size_t(t.high) * size_t(map.width);
    float sum = 0.0f;
    for (int32_t k = 0; k < map.slots; ++k) {
        // Slots follow one another, width * height samples each. The offset counts samples, not
        // bytes, so one map serves both mono and colour data.
        const uint8_t* slot = samples + (size_t(map.offset) + size_t(k) * slotSize) * stride;
        const float a = slot[(row0 + size_t(s.low)) * stride];
        const float b = slot[(row0 + size_t(s.high)) * stride];
        const float c = slot[(row1 + size_t(s.low)) * stride];
        const float d = slot[(row1 + size_t(s.high)) * stride];
        const float top = a + (b - a) * s.fraction;
        const float bottom = c + (d - c) * s.fraction;
        const float value = top + (bottom - top) * t.fraction;
        // A style is a byte, so it cannot index past the 256 scales.
        sum = sum + value * lighting.styleScale[map.styles[k]];
    }
    return sum;
}

}  // namespace

Vec3 lightmapLevel(const BakedLighting& lighting, const FaceLightmap& map, float u, float v) {
    const AxisWeight s = axisWeight(u, map.texMinS, map.luxelSize, map.width);
    const AxisWeight t = axisWeight(v, map.texMinT, map.luxelSize, map.height);
    if (lighting.colour.empty()) {
        const float level = channelLevel(lighting.mono.data(), 1, lighting, map, s, t);
        return Vec3(level, level, level);
    }
    const uint8_t* rgb = lighting.colour.data();
    // Starting one or two bytes later makes the same stride land on green or blue.
    return Vec3(channelLevel(rgb, 3, lighting, map, s, t), channelLevel(rgb + 1, 3, lighting, map, s, t),
                channelLevel(rgb + 2, 3, lighting, map, s, t));
}

}  // namespace levelray
