#pragma once

#include <cstdint>

namespace levelray {

// Where the light of a surface comes from: the level's light entities, traced
// with shadow and occlusion rays, the lightmaps its compiler baked, or the
// compiler's own light computed by rays at every shaded point.
enum class Lighting : int32_t { traced = 0, baked = 1, full = 2 };

// How baked and full renders read the level's textures: as the game's
// renderer filters them, or the nearest texel.
enum class TextureFilter : int32_t { game = 0, nearest = 1 };

// Render parameters read by the renderer. These defaults are the program's:
// the option table (app/options.cpp) takes them from here and copies each
// option into its field.
struct RenderSettings {
    int32_t width = 320;
    int32_t height = 240;
    int32_t detail = 1;
    int32_t shadowRays = 10;
    int32_t occlusionRays = 32;
    int32_t occlusionStrength = 16;
    float gamma = 1.0f;
    int32_t threads = 4;
    Lighting lighting = Lighting::traced;
    // Leaves out the level's fog, which only the baked lighting draws.
    bool noFog = false;
    // Seconds of game time (baked and full): a level starts at 1.
    float time = 1.0f;
    TextureFilter textureFilter = TextureFilter::game;
};

}  // namespace levelray
