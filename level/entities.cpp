#include "level/entities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/convert.h"

namespace levelray {

const KeyValue emptyKeyValue{};

namespace {

const char* findChar(const char* begin, const char* end, char c) {
    if (begin >= end) return nullptr;
    return static_cast<const char*>(std::memchr(begin, c, static_cast<size_t>(end - begin)));
}

// End of the block that opens at text[p]: one past its closing brace, or the
// end of the text when the braces never balance. Braces inside a quoted token
// are text, not structure: texture names such as "{cop1_7" appear in values,
// and counting their braces would swallow the rest of the lump. A token ends
// at its closing quote or at the end of its line, as in the line parser.
size_t blockEnd(const char* text, size_t length, size_t p) {
    size_t depth = 1;
    size_t q = p + 1;
    bool quoted = false;
    for (; q < length && depth > 0; ++q) {
        const char c = text[q];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n') {
            quoted = false;
        } else if (quoted) {
            continue;
        } else if (c == '}') {
            --depth;
        } else if (c == '{') {
            ++depth;
        }
    }
    return q;
}

// Calls visit(lineStart, lineLength) for every line of a block that starts at
// a double quote: the line runs from the quote to the next newline or the end.
template <typename Visit>
void forEachQuotedLine(const char* text, size_t length, Visit visit) {
    const char* end = text + length;
    const char* p = text;
    while (p < end) {
        if (*p != '"') {
            ++p;
            continue;
        }
        const char* newline = findChar(p, end, '\n');
        const char* lineEnd = newline ? newline : end;
        visit(p, static_cast<size_t>(lineEnd - p));
        p = newline ? newline + 1 : end;
    }
}

}  // namespace

int32_t findKeySlot(std::string_view key) {
    for (int32_t i = entityKeyCount - 1; i >= 0; --i) {
        if (keyTable[i].name == key) return i;
    }
    // The plain "light" key and its relatives share the "_light" slot.
    if (key.size() >= 5 && key.compare(0, 5, "light") == 0) return static_cast<int32_t>(EntityKey::light);
    return -1;
}

EntityClass findEntityClass(std::string_view classname) {
    constexpr int count = static_cast<int>(sizeof(classTable) / sizeof(classTable[0]));
    for (int i = count - 1; i >= 0; --i) {
        if (classTable[i].name == classname) return classTable[i].entityClass;
    }
    return EntityClass::none;
}

// Numbers beyond the float range (strtof overflows to infinity) convert like
// values that do not convert, and so do spelled-out "inf" and "nan": an entity
// value never yields a non-finite number. Underflow keeps strtof's tiny result.
bool parseNumber(const char* text, float& out) {
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (end == text || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// Components after the first are read from each single space on, so two
// spaces in a row read the same number twice. A value with fewer than three
// numbers (and no trailing space) gets 0 for the missing components.
bool parseVector(const char* text, Vec3& out) {
    float components[3] = {0.0f, 0.0f, 0.0f};
    if (!parseNumber(text, components[0])) return false;
    int count = 1;
    for (const char* p = text; *p != '\0' && count < 3; ++p) {
        if (*p != ' ') continue;
        if (!parseNumber(p, components[count])) return false;
        ++count;
    }
    out = Vec3(components[0], components[1], components[2]);
    return true;
}

KeyValue parseKeyValue(const char* text, size_t length) {
    const char* end = text + length;
    const char* key = nullptr;
    size_t keyLength = 0;
    const char* value = nullptr;
    size_t valueLength = 0;

    const char* p = text;
    while (p < end) {
        if (*p != '"') {
            ++p;
            continue;
        }
        const char* tokenStart = p + 1;
        const char* close = findChar(tokenStart, end, '"');
        const char* tokenEnd = close ? close : end;
        size_t tokenLength = static_cast<size_t>(tokenEnd - tokenStart);
        if (!key) {
            key = tokenStart;
            keyLength = tokenLength;
        } else {
            value = tokenStart;
            valueLength = tokenLength;
        }
        p = close ? close + 1 : end;
    }

    KeyValue result;
    if (key) result.key.assign(key, keyLength);
    if (value) result.value.assign(value, valueLength);
    result.keySlot = findKeySlot(result.key);
    if (result.keySlot < 0) return result;

    // Values are converted from the std::string copy, which is NUL-terminated.
    // Keys that only share the "light" prefix take the "_light" slot's kind.
    ValueKind kind = keyTable[result.keySlot].kind;
    const char* valueText = result.value.c_str();
    switch (kind) {
        case ValueKind::vector:
            parseVector(valueText, result.vector);
            break;
        case ValueKind::number:
            parseNumber(valueText, result.number);
            break;
        case ValueKind::integer:
            util::parseInt32(valueText, result.integer);
            break;
        case ValueKind::modelIndex:
            // The number follows the leading asterisk; an empty value reads
            // like a lone asterisk and converts to nothing.
            util::parseInt32(result.value.empty() ? valueText : valueText + 1, result.integer);
            break;
        case ValueKind::text:
            break;
    }
    return result;
}

Entity parseEntity(const char* text, size_t length) {
    Entity entity;
    size_t lineCount = 0;
    forEachQuotedLine(text, length, [&](const char*, size_t) { ++lineCount; });
    entity.pairs.reserve(lineCount);

    forEachQuotedLine(text, length, [&](const char* line, size_t lineLength) {
        entity.pairs.push_back(parseKeyValue(line, lineLength));
        int32_t slot = entity.pairs.back().keySlot;
        if (slot >= 0) entity.keySlot[slot] = static_cast<int32_t>(entity.pairs.size() - 1);
    });

    if (entity.has(EntityKey::classname)) {
        entity.entityClass = static_cast<int32_t>(findEntityClass(entity.get(EntityKey::classname).value));
    }
    return entity;
}

EntityCounts countEntities(const char* text, size_t length) {
    EntityCounts counts;
    if (!text) return counts;
    for (size_t p = 0; p < length;) {
        if (text[p] != '{') {
            ++p;
            continue;
        }
        const size_t q = blockEnd(text, length, p);
        ++counts.entities;
        forEachQuotedLine(text + p, q - p, [&](const char*, size_t) { ++counts.pairs; });
        p = q;
    }
    return counts;
}

std::vector<Entity> parseEntities(const char* text, size_t length) {
    std::vector<Entity> entities;
    if (!text) return entities;

    // Count first so the list is allocated once at its final size.
    size_t blockCount = 0;
    for (size_t p = 0; p < length;) {
        if (text[p] != '{') {
            ++p;
            continue;
        }
        ++blockCount;
        p = blockEnd(text, length, p);
    }
    entities.reserve(blockCount);

    for (size_t p = 0; p < length;) {
        if (text[p] != '{') {
            ++p;
            continue;
        }
        size_t q = blockEnd(text, length, p);
        entities.push_back(parseEntity(text + p, q - p));
        p = q;
    }
    return entities;
}

EntityKeys Entity::keys(KeyNames names) const { return EntityKeys(*this, names); }

const std::string* EntityKeys::find(std::string_view key) const {
    const std::vector<KeyValue>& pairs = entity_->pairs;
    for (size_t i = pairs.size(); i-- > 0;) {
        std::string_view name = pairs[i].key;
        if (names_ == KeyNames::folded && !name.empty() && name[0] == '_') name.remove_prefix(1);
        if (name == key) return &pairs[i].value;
    }
    return nullptr;
}

const std::string& EntityKeys::text(std::string_view key) const {
    const std::string* value = find(key);
    return value ? *value : emptyKeyValue.value;
}

float EntityKeys::number(std::string_view key, float fallback) const {
    const std::string* value = find(key);
    float out = fallback;
    if (value) parseNumber(value->c_str(), out);
    return out;
}

int32_t EntityKeys::integer(std::string_view key, int32_t fallback) const {
    const std::string* value = find(key);
    float number = 0.0f;
    if (!value || !parseNumber(value->c_str(), number) || !(std::fabs(number) < 2.0e9f)) return fallback;
    return int32_t(number);
}

bool EntityKeys::decimal(std::string_view key, int32_t& out) const {
    const std::string* value = find(key);
    return value && util::parseInt32(value->c_str(), out);
}

bool EntityKeys::vector(std::string_view key, Vec3& out) const {
    const std::string* value = find(key);
    return value && parseVector(value->c_str(), out);
}

EntityIndex::EntityIndex(const std::vector<Entity>& entities, KeyNames names) {
    for (const Entity& entity : entities) {
        const EntityKeys keys(entity, names);
        if (keys.text("classname") == "worldspawn") worldspawns_.push_back(&entity);
        const std::string* name = keys.find("targetname");
        if (!name) continue;
        Vec3 origin;
        const bool converts = keys.vector("origin", origin);
        if (names == KeyNames::folded ? converts : keys.has("origin")) targets_.emplace(*name, origin);
    }
}

const Vec3* EntityIndex::target(const std::string& name) const {
    auto found = targets_.find(name);
    return found == targets_.end() ? nullptr : &found->second;
}

const KeyValue& Entity::get(EntityKey key) const {
    int32_t k = static_cast<int32_t>(key);
    if (k < 0 || k >= entityKeyCount) return emptyKeyValue;
    int32_t index = keySlot[k];
    if (index < 0 || static_cast<size_t>(index) >= pairs.size()) return emptyKeyValue;
    return pairs[static_cast<size_t>(index)];
}

bool Entity::has(EntityKey key) const { return &get(key) != &emptyKeyValue; }

bool Entity::isBrushEntity() const {
    const std::string& classname = get(EntityKey::classname).value;
    return classname.size() >= 5 && classname.compare(0, 5, "func_") == 0;
}

}  // namespace levelray
