#include "level/world_fog.h"

#include "level/entities.h"

namespace levelray {

namespace {

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

Fog fogOfWorld(const Entity& world) {
    Fog fog;
    const EntityKeys keys = world.keys();
    const std::string* text = keys.find("fog");
    if (!text) return fog;
    // Up to four numbers separated by blanks; the first that does not
    // convert ends the list.
    float numbers[4] = {0.0f, 0.3f, 0.3f, 0.3f};
    const char* p = text->c_str();
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || !parseNumber(p, numbers[i])) break;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    if (!(numbers[0] > 0.0f)) return fog;
    fog.density = numbers[0];
    fog.colour = Vec3(clamp01(numbers[1]), clamp01(numbers[2]), clamp01(numbers[3]));
    fog.sky = clamp01(keys.number("skyfog", 0.5f));
    return fog;
}

}  // namespace levelray
