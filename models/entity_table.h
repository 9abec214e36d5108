#pragma once

// The table of point-entity models: which model file, frame and skin each
// classname shows at rest, under which conditions.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace levelray {

// The table texts compiled into the program (models/entity_table_data.cpp).
extern const char* const baseEntityModelText;
extern const char* const modEntityModelText;
// The mission packs: Scourge of Armagon (hipnotic) and Dissolution of
// Eternity (rogue).
extern const char* const hipnoticEntityModelText;
extern const char* const rogueEntityModelText;

class EntityKeys;

struct EntityModelRow {
    struct Term {
        enum class Kind { spawnflag, worldtype, worldStyle, hasKey } kind = Kind::spawnflag;
        int32_t value = 0;  // the bit, or the world type; unused for worldStyle
        std::string key;    // hasKey: the entity has a non-empty key of this name
        bool negated = false;  // written with a leading '!'
    };
    std::string classname;
    std::vector<Term> condition;  // all must hold; none: always
    // A path in the game folder, or the name of the entity's key holding one
    // (modelKey set) as for `frameKey` and `skinKey`.
    std::string model;
    bool modelKey = false;
    int32_t frame = 0;
    std::string frameKey;
    // "key:frame|44": the key's value when set and non-zero, else this; -1
    // when the row gives none.
    int32_t frameFallback = -1;
    int32_t skin = 0;
    std::string skinKey;
    bool rotate = false;
    bool fullbright = false;
};

// What the condition terms read of an entity and its level.
struct EntityFacts {
    int32_t spawnflags = 0;
    int32_t worldtype = 0;
    bool worldStyle = false;  // worldspawn's "style" is non-zero
    const EntityKeys* keys = nullptr;  // for hasKey terms; none: no key is set
};

bool conditionHolds(const EntityModelRow& row, const EntityFacts& facts);

struct EntityModelTable {
    std::vector<EntityModelRow> rows;
    // The reason a row cannot be read, or empty.
    std::string error;
    // The rows of each classname, in order: a level may hold millions of entities.
    std::unordered_map<std::string, std::vector<size_t>> byClass;
};

// Reads one table text: a header line, then tab-separated rows; lines
// beginning with '#' are comments. A row whose model is "-" shows nothing.
EntityModelTable parseEntityModelTable(const char* text);

// The base table with the rows of progs_dump, then of the two mission
// packs, added for classnames no earlier table has; parsed once.
const EntityModelTable& entityModelTable();

// The first row for `classname` whose condition holds, or nullptr.
const EntityModelRow* findEntityModelRow(const EntityModelTable& table, const std::string& classname,
                                         const EntityFacts& facts);

}  // namespace levelray
