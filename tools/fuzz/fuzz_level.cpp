// libFuzzer target: arbitrary bytes through the whole load path, then a tiny
// render of whatever loads, so that a level that loads can never crash the
// renderer either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "level/loader.h"
#include "render/tracer.h"

namespace {

template <typename T>
size_t listBytes(const std::vector<T>& list) {
    return list.capacity() * sizeof(T);
}

// Memory the loaded scene holds on to.
size_t sceneBytes(const Scene& scene) {
    size_t bytes = listBytes(scene.cameras) + listBytes(scene.lights.pointLights) + listBytes(scene.lights.spotLights);
    bytes += listBytes(scene.polygons);
    for (const Polygon& p : scene.polygons) bytes += listBytes(p.vertices) + listBytes(p.edges) + listBytes(p.edgePlanes);
    bytes += listBytes(scene.textures);
    for (const Texture& t : scene.textures) bytes += listBytes(t.pixels) + listBytes(t.fullbright);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    Scene scene = buildScene(data, size, &error);
    if (!error.empty()) return 0;
    if (scene.cameras.empty()) __builtin_trap();  // a loaded level always has a camera
    // A loaded scene stays within a small multiple of its file.
    const size_t bytes = sceneBytes(scene);
    if (bytes > 32 * size + (16u << 20)) {
        std::fprintf(stderr, "a file of %zu bytes made a scene of %zu bytes\n", size, bytes);
        __builtin_trap();
    }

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
