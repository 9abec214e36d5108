#pragma once

#include <cstdint>
#include <string>

#include "render/settings.h"

struct OptionsResult {
    int status = 0;  // 0 ok, 1 error, 2 help
    std::string message;
    std::string usage;
};

struct Options {
    std::string input;
    std::string output;
    int32_t camera = 0;
    bool cameraList = false;
    int32_t width = 320;
    int32_t height = 240;
    int32_t detail = 1;
    int32_t shadows = 10;
    int32_t occlusion = 32;
    int32_t occlusionStrength = 16;
    float ambient = 0.0f;
    bool ambientGiven = false;
    float gamma = 1.0f;
    int32_t threads = 4;

    OptionsResult parse(int argc, char** argv);
};

RenderSettings toRenderSettings(const Options& options);
