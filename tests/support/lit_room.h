// A light room whose lightmaps are filled from the program's own full
// light at known settings, as a compiler run with them would fill them.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "light/full_light.h"
#include "tests/support/light_room.h"

namespace levelray {

namespace light_room {

// One lightmap of every solid face: its style and the room whose full
// light fills it, as the compiler fills each style's with that style's lights.
struct Slot {
    uint8_t style;
    Room lit;
};

// `room`'s scene with lightmaps filled from the program's own full light:
// each solid face gets a lightmap of each slot over its extent (16 units a
// luxel), each sample the slot's value at its luxel point (1 unit off the
// face) as a lightmap byte. Without slots, one of style 0 lit as the room.
inline Scene litRoom(const Room& room, std::vector<Slot> slots = {}) {
    if (slots.empty()) slots.push_back(Slot{0, room});
    Scene scene = room.scene();
    std::vector<Scene> slotScenes;
    std::vector<std::shared_ptr<const FullLighting>> lightings;
    for (const Slot& slot : slots) {
        slotScenes.push_back(slot.lit.scene());
        lightings.push_back(prepareFullRender(slotScenes.back(), slotScenes.back(), FullLightRays()));
    }
    auto baked = std::make_shared<BakedLighting>(scene.baked ? *scene.baked : BakedLighting());
    baked->mono.clear();
    for (Polygon& polygon : scene.polygons) {
        if (!polygon.solid || polygon.material.sky) continue;
        FaceLightmap& map = polygon.lightmap;
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const Vec3& corner : polygon.vertices) {
            const auto [u, v] = polygon.material.textureCoordinates(corner);
            lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
            lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
        }
        map.slots = int32_t(slots.size());
        for (size_t k = 0; k < slots.size(); ++k) map.styles[k] = slots[k].style;
        map.luxelSize = 16.0f;
        map.texMinS = std::floor(lo[0] / 16.0f) * 16.0f;
        map.texMinT = std::floor(lo[1] / 16.0f) * 16.0f;
        map.width = int32_t(std::ceil(hi[0] / 16.0f) - std::floor(lo[0] / 16.0f)) + 1;
        map.height = int32_t(std::ceil(hi[1] / 16.0f) - std::floor(lo[1] / 16.0f)) + 1;
        map.offset = int32_t(baked->mono.size());
        const Material& m = polygon.material;
        const Vec3 a = m.sAxis, b = m.tAxis, n = polygon.normal;
        const float det = dot(a, cross(b, n));
        for (size_t k = 0; k < slots.size(); ++k)
            for (int32_t j = 0; j < map.height; ++j)
                for (int32_t i = 0; i < map.width; ++i) {
                    const float u = map.texMinS + float(i) * map.luxelSize - m.sOffset;
                    const float v = map.texMinT + float(j) * map.luxelSize - m.tOffset;
                    const Vec3 p =
                        (cross(b, n) * u + cross(n, a) * v + cross(a, b) * dot(n, polygon.point)) * (1.0f / det);
                    const Vec3 value = fullLightValue(*lightings[k], slotScenes[k], p + n, n, FullLightRays{0, 48});
                    baked->mono.push_back(
                        uint8_t(std::lround(std::min(255.0f, (value.x + value.y + value.z) / 3.0f))));
                }
    }
    scene.baked = baked;
    return scene;
}

}  // namespace light_room

}  // namespace levelray
