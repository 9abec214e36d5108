#pragma once

#include <cstdint>

// Render parameters read by the renderer, copied one to one from the options.
struct RenderSettings {
    int32_t width = 320;
    int32_t height = 240;
    int32_t detail = 1;
    int32_t shadowRays = 10;
    int32_t occlusionRays = 32;
    int32_t occlusionStrength = 16;
    float gamma = 1.0f;
    int32_t threads = 4;
};
