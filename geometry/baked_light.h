#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

// Light a level's compiler baked into it, as the game draws it.

// Where one face's light samples lie, computed once at load.
struct FaceLightmap {
    static constexpr int maxSlots = 4;

    int32_t offset = 0;  // sample index of slot 0 in the lighting data
    int32_t slots = 0;   // 0: the face has no lightmap
    uint8_t styles[maxSlots] = {255, 255, 255, 255};
    int32_t width = 0;   // samples along s
    int32_t height = 0;  // samples along t
    float texMinS = 0.0f;
    float texMinT = 0.0f;
    float luxelSize = 16.0f;  // texels per sample

    bool present() const { return slots > 0; }
};

// The level's samples, shared by every copy of its scene.
struct BakedLighting {
    // The lighting lump: one byte per sample. Empty for a level compiled without light.
    std::vector<uint8_t> mono;
    // Red, green, blue per sample, three times as long as `mono`; empty
    // when the level has no coloured light.
    std::vector<uint8_t> colour;
    // Brightness of each light style; 0 for the switchable styles that start off.
    float styleScale[256];

    BakedLighting() {
        for (float& scale : styleScale) scale = normalStyleScale;
    }

    // 'm', the normal brightness of every light style: 264 / 256.
    static constexpr float normalStyleScale = 1.03125f;
};

// The light a face's lightmap holds at texture coordinates (u, v), a channel
// at a time (red, green, blue; a level without colour gives its one channel
// three times): the bilinear blend of the four nearest samples of each style
// slot, summed at the styles' brightness, in the samples' 0-255 scale and not
// limited. The lighting has samples and the map is present.
Vec3 lightmapLevel(const BakedLighting& lighting, const FaceLightmap& map, float u, float v);

}  // namespace levelray
