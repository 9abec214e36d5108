/*
 * Turns tab-separated table texts into rows of models with conditions, joins four such texts into
 * one shared table, and picks the row that fits an entity. Parsing runs from lines to cells to
 * condition terms, and one unreadable cell rejects its whole text with an error. Row order carries
 * meaning throughout: lookup goes through an index by classname and takes the first match, so each
 * step keeps the order of the text.
 */
#include "models/entity_table.h"

#include <set>

#include "level/entities.h"
#include "util/convert.h"

namespace levelray {

namespace {

// Keeps empty pieces, so n separators give n + 1 parts. An empty condition cell therefore still
// holds its column: "a\t\tb" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Digits only: a sign or a space fails, so no table text can produce the -1 that marks a missing
// frameFallback.
bool wholeNumber(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return util::parseInt32(text.c_str(), value);
}

// A number, or "key:NAME" naming the entity's key.
bool numberOrKey(const std::string& text, int32_t& value, std::string& key) {
    if (text.compare(0, 4, "key:") == 0 && text.size() > 4) {
        key = text.substr(4);
        return true;
    }
    return wholeNumber(text, value);
}

bool readTerm(std::string text, EntityModelRow::Term& term) {
    using Kind = EntityModelRow::Term::Kind;
    // Taken off first, so that any kind of term can be negated.
    if (!text.empty() && text[0] == '!') {
        term.negated = true;
        text.erase(0, 1);
    }
    if (text.compare(0, 4, "has:") == 0 && text.size() > 4) {
        term.kind = Kind::hasKey;
        term.key = text.substr(4);
        return true;
    }
    if (text == "world.style!=0") {
        term.kind = Kind::worldStyle;
        return true;
    }
    if (text.compare(0, 11, "spawnflags&") == 0) {
        term.kind = Kind::spawnflag;
        return wholeNumber(text.substr(11), term.value);
    }
    if (text.compare(0, 10, "worldtype=") == 0) {
        term.kind = Kind::worldtype;
        return wholeNumber(text.substr(10), term.value);
    }
    return false;
}

// The seventh cell must be present but is not stored. A row whose model is "-" keeps its condition
// and an empty model, so it can still be the match that ends a search.
bool readRow(const std::string& line, EntityModelRow& row) {
    const std::vector<std::string> cells = split(line, '\t');
    if (cells.size() != 7 || cells[0].empty() || cells[2].empty()) return false;
    row.classname = cells[0];
    if (!cells[1].empty()) {
        size_t start = 0;
        while (true) {
            // For "spawnflags&1 && world.style!=0" the separator is found at 12, and the next term
            // starts 4 characters on, at 16.
            const size_t at = cells[1].find(" && ", start);
            EntityModelRow::Term term;
            if (!readTerm(cells[1].substr(start, at == std::string::npos ? std::string::npos : at - start), term))
                return false;
            row.condition.push_back(term);
            if (at == std::string::npos) break;
            start = at + 4;
        }
    }
    // Nothing is drawn.
    if (cells[2] == "-") return cells[3] == "-" && cells[4] == "-" && cells[5].empty();
    if (cells[2].compare(0, 4, "key:") == 0) {
        row.modelKey = true;
        row.model = cells[2].substr(4);
    } else {
        row.model = cells[2];
    }
    if (!numberOrKey(cells[3], row.frame, row.frameKey) || !numberOrKey(cells[4], row.skin, row.skinKey))
        return false;
    // From "key:frame|44" the key arrives here as "frame|44": the fallback becomes 44 and the key
    // is cut to "frame". A plain number leaves the key empty, so no bar is found.
    const size_t bar = row.frameKey.find('|');
    if (bar != std::string::npos) {
        if (!wholeNumber(row.frameKey.substr(bar + 1), row.frameFallback) || bar == 0) return false;
        row.frameKey.erase(bar);
    }
    if (cells[5] == "rotate")
        row.rotate = true;
    else if (cells[5] == "fullbright")
        row.fullbright = true;
    else if (!cells[5].empty())
        return false;
    return true;
}

}  // namespace

bool conditionHolds(const EntityModelRow& row, const EntityFacts& facts) {
    using Kind = EntityModelRow::Term::Kind;
    for (const EntityModelRow::Term& term : row.condition) {
        const bool holds = term.kind == Kind::spawnflag   ? (facts.spawnflags & term.value) != 0
                           : term.kind == Kind::worldtype ? facts.worldtype == term.value
                           : term.kind == Kind::hasKey    ? facts.keys && !facts.keys->text(term.key).empty()
                                                          : facts.worldStyle;
        // A term fails when it holds but is negated, or does not hold and is not negated. A row
        // without terms passes, so it must follow the conditional rows of its classname.
        if (holds == term.negated) return false;
    }
    return true;
}

EntityModelTable parseEntityModelTable(const char* text) {
    EntityModelTable table;
    const std::vector<std::string> lines = split(text, '\n');
    bool header = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        EntityModelRow row;
        if (!readRow(lines[i], row)) {
            // Counts blank and comment lines too, so the number matches the line's place in the
            // text.
            table.error = "line " + std::to_string(i + 1) + " cannot be read: " + lines[i];
            table.rows.clear();
            return table;
        }
        // The size before the push is the new row's index, and the classname must be read before
        // the row is moved from.
        table.byClass[row.classname].push_back(table.rows.size());
        table.rows.push_back(std::move(row));
    }
    return table;
}

const EntityModelTable& entityModelTable() {
    static const EntityModelTable table = [] {
        EntityModelTable joined = parseEntityModelTable(baseEntityModelText);
        for (const char* text : {modEntityModelText, hipnoticEntityModelText, rogueEntityModelText}) {
            const EntityModelTable added = parseEntityModelTable(text);
            if (!added.error.empty()) joined.error = added.error;
            // Collected before any row of this text is added, so a new classname can bring several
            // rows: both of monster_dead_army get in, while monster_zombie keeps only its base
            // rows.
            std::set<std::string> earlier;
            for (const EntityModelRow& row : joined.rows) earlier.insert(row.classname);
            for (const EntityModelRow& row : added.rows) {
                if (earlier.count(row.classname) != 0) continue;
                // Indices are made afresh, since those in the added table count its own rows.
                joined.byClass[row.classname].push_back(joined.rows.size());
                joined.rows.push_back(row);
            }
        }
        return joined;
    }();
    return table;
}

// The result points into the table's rows, so it is valid only while they stay unchanged. A known
// classname can still give nullptr, as item_key1 does with world type 3.
const EntityModelRow* findEntityModelRow(const EntityModelTable& table, const std::string& classname,
                                         const EntityFacts& facts) {
    auto found = table.byClass.find(classname);
    if (found == table.byClass.end()) return nullptr;
    for (size_t i : found->second)
        if (conditionHolds(table.rows[i], facts)) return &table.rows[i];
    return nullptr;
}

}  // namespace levelray
