#pragma once

// Temporary stand-ins for the entity parser, palette and texture decoding
// while they are written on another branch; removed once they are merged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/scene.h"

enum class EntityKey : int32_t { classname = 0, origin, mangle, angle, light, wait, delay, color, model, target, targetname };
enum class EntityClass : int32_t { none = -1, world = 0, playerStart = 1, intermission = 2, light = 3 };

struct KeyValue {
    std::string key;
    std::string value;
    int32_t keySlot = -1;
    Vec3 vector;
    float number = 0.0f;
    int32_t integer = 0;
};

struct Entity {
    int32_t keySlot[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t entityClass = -1;
    std::vector<KeyValue> pairs;

    const KeyValue& get(EntityKey key) const;
    bool has(EntityKey key) const;
    bool isBrushEntity() const;
};

std::vector<Entity> parseEntities(const char* text, size_t length);

extern const uint8_t quakePalette[768];

Texture decodeMipTex(const uint8_t* record, const uint8_t* palette);
Texture makeCheckerTexture();
