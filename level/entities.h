#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geometry/vec3.h"

namespace levelray {

// Entity keys the program knows; the value is the key's slot in Entity::keySlot.
enum class EntityKey : int32_t { classname = 0, origin, mangle, angle, light, wait, delay, color, model, target, targetname };

enum class EntityClass : int32_t { none = -1, world = 0, playerStart = 1, intermission = 2, light = 3 };

// How the value of a known key is converted.
enum class ValueKind : int32_t { text, vector, number, integer, modelIndex };

struct KeyDefinition {
    std::string_view name;
    ValueKind kind;
};

struct ClassDefinition {
    std::string_view name;
    EntityClass entityClass;
};

constexpr int entityKeyCount = 11;

// Position i is the slot of EntityKey i.
inline constexpr KeyDefinition keyTable[entityKeyCount] = {
    {"classname", ValueKind::text},     {"origin", ValueKind::vector},     {"mangle", ValueKind::vector},
    {"angle", ValueKind::number},       {"_light", ValueKind::number},     {"wait", ValueKind::number},
    {"delay", ValueKind::integer},      {"color", ValueKind::vector},      {"model", ValueKind::modelIndex},
    {"target", ValueKind::text},        {"targetname", ValueKind::text},
};

inline constexpr ClassDefinition classTable[11] = {
    {"worldspawn", EntityClass::world},
    {"info_player_start", EntityClass::playerStart},
    {"info_intermission", EntityClass::intermission},
    {"light", EntityClass::light},
    {"light_fluoro", EntityClass::light},
    {"light_fluorospark", EntityClass::light},
    {"light_globe", EntityClass::light},
    {"light_flame_large_yellow", EntityClass::light},
    {"light_flame_small_yellow", EntityClass::light},
    {"light_flame_small_white", EntityClass::light},
    {"light_torch_small_walltorch", EntityClass::light},
};

// One quoted key/value line of an entity.
struct KeyValue {
    std::string key;
    std::string value;
    int32_t keySlot = -1;  // EntityKey, or -1 for a key the program does not know
    Vec3 vector;           // set for vector keys
    float number = 0.0f;   // set for number keys
    int32_t integer = 0;   // set for integer and model keys
};

// What a missing key reads as: "", (0, 0, 0), 0 and 0.
extern const KeyValue emptyKeyValue;

// How a reader takes an entity's key names: as written, or with a leading
// underscore dropped ("_light" and "light" are one key), as the light
// compiler reads them.
enum class KeyNames { exact, folded };

class EntityKeys;

struct Entity {
    // Index in `pairs` of the last line of each known key, -1 when absent.
    int32_t keySlot[entityKeyCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t entityClass = -1;  // EntityClass
    std::vector<KeyValue> pairs;

    // The keys the program knows, converted once as the text was read.
    const KeyValue& get(EntityKey key) const;
    bool has(EntityKey key) const;
    // The classname begins with "func_".
    bool isBrushEntity() const;
    // Every key, by name.
    EntityKeys keys(KeyNames names = KeyNames::exact) const;
};

// The keys of one entity by name, with typed getters. The last line of a
// key wins, as everywhere in the entity text; a key that is missing, or
// whose value does not convert, gives the fallback. The entity must outlive
// the dictionary.
class EntityKeys {
public:
    explicit EntityKeys(const Entity& entity, KeyNames names = KeyNames::exact) : entity_(&entity), names_(names) {}

    // The value, or null when the entity has no such key.
    const std::string* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The value, "" when the key is missing.
    const std::string& text(std::string_view key) const;
    // As parseNumber reads it.
    float number(std::string_view key, float fallback) const;
    // A number as parseNumber reads it ("3", "3.0"), cut to an integer, as
    // the game reads one; the fallback beyond 2e9 either way.
    int32_t integer(std::string_view key, int32_t fallback) const;
    // A decimal integer as util::parseInt32 reads it ("3.5" is 3, "1e3" is 1);
    // false, `out` untouched, when it does not convert.
    bool decimal(std::string_view key, int32_t& out) const;
    // As parseVector reads it; false, `out` untouched, when it does not convert.
    bool vector(std::string_view key, Vec3& out) const;

private:
    const Entity* entity_;
    KeyNames names_;
};

// A level's entities with what several readers look up in them, found once:
// the worldspawns and the origins of named targets, with the key names read
// as `names` says. The entities must outlive the index.
class EntityIndex {
public:
    explicit EntityIndex(const std::vector<Entity>& entities, KeyNames names = KeyNames::exact);

    // The entities of class "worldspawn", in order. A level has one; a
    // damaged file may have several, and then the game's readers take the
    // last one's keys and the light compiler reads each in turn.
    const std::vector<const Entity*>& worldspawns() const { return worldspawns_; }
    // The last worldspawn, or null.
    const Entity* worldspawn() const { return worldspawns_.empty() ? nullptr : worldspawns_.back(); }
    // The origin of the first entity of that targetname with an origin, or
    // null. Read exactly, an origin that does not convert stands at 0 0 0, as
    // the game places it; folded, as the light compiler reads it, such an
    // entity is no target.
    const Vec3* target(const std::string& name) const;

private:
    std::vector<const Entity*> worldspawns_;
    std::unordered_map<std::string, Vec3> targets_;
};

// Slot of a key text (the "light" prefix included), or -1.
int32_t findKeySlot(std::string_view key);
// Class of a classname, EntityClass::none when it is not listed.
EntityClass findEntityClass(std::string_view classname);

// The whole entities lump; it need not be NUL-terminated and nothing outside
// [text, text + length) is read.
std::vector<Entity> parseEntities(const char* text, size_t length);

// How many entities and key/value lines parseEntities makes of a text,
// counted without building them, so a caller can refuse a text whose records
// would need far more memory than the text itself.
struct EntityCounts {
    size_t entities = 0;
    size_t pairs = 0;
};
EntityCounts countEntities(const char* text, size_t length);
// One block, from its opening brace to its closing brace inclusive.
Entity parseEntity(const char* text, size_t length);
// One line, from its first double quote up to (not including) the newline.
KeyValue parseKeyValue(const char* text, size_t length);

// Conversions of a NUL-terminated value. Each stores its result and returns
// true, or returns false and leaves `out` unchanged when nothing converts.
// Integers are util::parseInt32's, shared with the command line.
bool parseNumber(const char* text, float& out);
bool parseVector(const char* text, Vec3& out);

}  // namespace levelray
