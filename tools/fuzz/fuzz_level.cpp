// libFuzzer target: arbitrary bytes through the whole load path, then a tiny
// render of whatever loads, so that a level that loads can never crash the
// renderer either.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.h"
#include "level/loader.h"
#include "render/tracer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    Scene scene = buildScene(data, size, &error);
    if (!error.empty()) return 0;
    if (scene.cameras.empty()) __builtin_trap();  // a loaded level always has a camera

    RenderSettings settings;
    settings.width = 4;
    settings.height = 4;
    settings.detail = 1;
    settings.shadowRays = 1;
    settings.occlusionRays = 2;
    settings.occlusionStrength = 16;
    settings.gamma = 1.0f;
    settings.threads = 1;
    Tracer tracer(settings);
    Image image(settings.width, settings.height);
    tracer.render(scene, scene.cameras[0], image);
    return 0;
}
