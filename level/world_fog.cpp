/*
 * Reads fog settings from an entity's key and value pairs, starting from defaults that missing
 * numbers leave in place.
 */
#include "level/world_fog.h"

#include <cstring>

#include "level/entities.h"

namespace levelray {

namespace {

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

const std::string* entityValue(const Entity& entity, const char* key) {
    // Searches backwards so that the last duplicate wins. The pointer refers into the entity, so
    // it must not outlive its pairs.
    for (size_t i = entity.pairs.size(); i-- > 0;) {
        if (entity.pairs[i].key == key) return &entity.pairs[i].value;
    }
    return nullptr;
}

Fog fogOfWorld(const Entity& world) {
    Fog fog;
    const std::string* text = entityValue(world, "fog");
    if (!text) return fog;
    // Up to four numbers separated by blanks; the first that does not
    // convert ends the list.
    float numbers[4] = {0.0f, 0.3f, 0.3f, 0.3f};
    const char* p = text->c_str();
    // "0.05 2" gives density 0.05 and, after clamping, the colour (1, 0.3, 0.3).
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || !parseNumber(p, numbers[i])) break;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    // Written as a negation so that a NaN density also means no fog.
    if (!(numbers[0] > 0.0f)) return fog;
    fog.density = numbers[0];
    fog.colour = Vec3(clamp01(numbers[1]), clamp01(numbers[2]), clamp01(numbers[3]));
    float sky = 0.5f;
    if (const std::string* skyText = entityValue(world, "skyfog")) parseNumber(skyText->c_str(), sky);
    fog.sky = clamp01(sky);
    return fog;
}

}  // namespace levelray
