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

struct EntityModelRow {
    struct Term {
        enum class Kind { spawnflag, worldtype, worldStyle } kind = Kind::spawnflag;
        int32_t value = 0;  // the bit, or the world type; unused for worldStyle
    };
    std::string classname;
    std::vector<Term> condition;  // all must hold; none: always
    // A path in the game folder, or the name of the entity's key holding one
    // (modelKey set) as for `frameKey` and `skinKey`.
    std::string model;
    bool modelKey = false;
    int32_t frame = 0;
    std::string frameKey;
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
};

bool conditionHolds(const EntityModelRow& row, const EntityFacts& facts);

struct EntityModelTable {
    std::vector<EntityModelRow> rows;
    // The reason a row cannot be read, or empty.
    std::string error;
    // The rows of each classname, in order: a level may hold millions of entities.
    std::unordered_map<std::string, std::vector<size_t>> byClass;
};

// Reads one table text: a header line, then tab-separated rows.
EntityModelTable parseEntityModelTable(const char* text);

// The base table with the mod's rows added for classnames the base table
// does not have; parsed once.
const EntityModelTable& entityModelTable();

// The first row for `classname` whose condition holds, or nullptr.
const EntityModelRow* findEntityModelRow(const EntityModelTable& table, const std::string& classname,
                                         const EntityFacts& facts);

}  // namespace levelray
