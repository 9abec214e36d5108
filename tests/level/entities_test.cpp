/*
 * Exercises the entity-text parser from single lines up to whole lumps, then the key and target
 * lookups built on its result. Most inputs pass through parse or parseLine, which hand the parser
 * an exactly sized copy, and the tests then compare the entities or pairs that come back. Tables
 * drive the line, class and conversion cases, with a trace naming the failing row. The lookup
 * tests run the same entities under exact and folded key names, because the two modes give
 * different answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "level/entities.h"
#include "util/convert.h"

namespace levelray {

namespace {

// Copies text into a heap block of exactly its size, with no terminating
// NUL, so a read past the end shows up under AddressSanitizer.
struct ExactText {
    // Empty text still allocates one byte, so the pointer is non-null while size stays 0. The
    // parser then gets a real address it must not read from.
    explicit ExactText(const std::string& text) : size(text.size()), bytes(new char[text.size() ? text.size() : 1]) {
        std::memcpy(bytes.get(), text.data(), text.size());
    }
    size_t size;
    std::unique_ptr<char[]> bytes;
};

// The copied text is freed on return, so tests inspect the entities after their source is gone.
// Results that still pointed into the text would show up as a use after free under
// AddressSanitizer.
std::vector<Entity> parse(const std::string& text) {
    ExactText exact(text);
    return parseEntities(exact.bytes.get(), exact.size);
}

KeyValue parseLine(const std::string& line) {
    ExactText exact(line);
    return parseKeyValue(exact.bytes.get(), exact.size);
}

// One input line and the full result expected from it. The key's slot decides which conversion
// runs, so the fields of the other conversions must stay zero: "lightcolor" "1 0 0" lands in slot
// 4 and gives number 1 with a zero vector.
struct LineCase {
    const char* line;
    const char* key;
    const char* value;
    // Index of the recognised key, 0 to 10 in these rows, or -1 for a key the parser keeps as text
    // without converting. It is the same index that Entity::keySlot uses.
    int slot;
    Vec3 vector;
    float number;
    // Filled for slots 6 and 8. In slot 8 the digits follow a '*', so "*12" gives 12, while a
    // value with no star or no digits leaves 0.
    int integer;
};

// Vector rows follow from each component starting one past a space, with leading blanks skipped by
// the number reader. In "1  2 3" the second component starts at " 2" and the third at "2", so both
// read 2. "1 2 " fails because its third component exists but is empty, whereas "1 2" has no third
// component and succeeds with 0.
const LineCase lineCases[] = {
    {R"("classname" "worldspawn")", "classname", "worldspawn", 0, {}, 0, 0},
    {R"("origin" "1 2 3")", "origin", "1 2 3", 1, {1, 2, 3}, 0, 0},
    {R"("origin" "-8 16.5 1e2")", "origin", "-8 16.5 1e2", 1, {-8, 16.5f, 100}, 0, 0},
    {R"("origin" "+1 -2 25e-1")", "origin", "+1 -2 25e-1", 1, {1, -2, 2.5f}, 0, 0},
    {R"("origin" "1  2 3")", "origin", "1  2 3", 1, {1, 2, 2}, 0, 0},  // two spaces read 2 twice
    {R"("origin" "1 2 3 ")", "origin", "1 2 3 ", 1, {1, 2, 3}, 0, 0},
    {R"("origin" "1 2 3 4")", "origin", "1 2 3 4", 1, {1, 2, 3}, 0, 0},
    {R"("origin" "1 x 3")", "origin", "1 x 3", 1, {}, 0, 0},
    {R"("origin" "x 2 3")", "origin", "x 2 3", 1, {}, 0, 0},
    {R"("origin" "1 2 ")", "origin", "1 2 ", 1, {}, 0, 0},
    {R"("origin" "1 2")", "origin", "1 2", 1, {1, 2, 0}, 0, 0},  // missing components read 0
    {"\"origin\" \"1\t2 3\"", "origin", "1\t2 3", 1, {1, 3, 0}, 0, 0},  // a tab is no separator
    {R"("origin" "1e39 0 0")", "origin", "1e39 0 0", 1, {}, 0, 0},   // beyond float range
    {R"("origin" "0 -1e39 0")", "origin", "0 -1e39 0", 1, {}, 0, 0},
    {R"("mangle" "10 20 30")", "mangle", "10 20 30", 2, {10, 20, 30}, 0, 0},
    {R"("color" "1 0.5 0")", "color", "1 0.5 0", 7, {1, 0.5f, 0}, 0, 0},
    {R"("angle" "90")", "angle", "90", 3, {}, 90, 0},
    {R"("angle" " -45.5")", "angle", " -45.5", 3, {}, -45.5f, 0},
    {R"("angle" "")", "angle", "", 3, {}, 0, 0},
    {R"("angle" "1e39")", "angle", "1e39", 3, {}, 0, 0},
    {R"("angle" "inf")", "angle", "inf", 3, {}, 0, 0},
    {R"("angle" "nan")", "angle", "nan", 3, {}, 0, 0},
    {R"("wait" "abc")", "wait", "abc", 5, {}, 0, 0},
    {R"("wait" "2.5s")", "wait", "2.5s", 5, {}, 2.5f, 0},
    {R"("light" "200")", "light", "200", 4, {}, 200, 0},
    {R"("_light" "-50")", "_light", "-50", 4, {}, -50, 0},
    {R"("lightcolor" "1 0 0")", "lightcolor", "1 0 0", 4, {}, 1, 0},  // "light" prefix, read as a number
    {R"("ligh" "5")", "ligh", "5", -1, {}, 0, 0},
    {R"("Light" "5")", "Light", "5", -1, {}, 0, 0},
    {R"("_lightx" "5")", "_lightx", "5", -1, {}, 0, 0},
    {R"("delay" "0.4")", "delay", "0.4", 6, {}, 0, 0},
    {R"("delay" "-7")", "delay", "-7", 6, {}, 0, -7},
    {R"("delay" "99999999999")", "delay", "99999999999", 6, {}, 0, 0},  // beyond int range
    {R"("delay" "2147483647")", "delay", "2147483647", 6, {}, 0, 2147483647},
    {R"("model" "*3")", "model", "*3", 8, {}, 0, 3},
    {R"("model" "*12")", "model", "*12", 8, {}, 0, 12},
    {R"("model" "*")", "model", "*", 8, {}, 0, 0},
    {R"("model" "")", "model", "", 8, {}, 0, 0},
    {R"("model" "maps/x.bsp")", "model", "maps/x.bsp", 8, {}, 0, 0},
    {R"("model" "*4294967296")", "model", "*4294967296", 8, {}, 0, 0},
    {R"("target" "t1")", "target", "t1", 9, {}, 0, 0},
    {R"("targetname" "t1")", "targetname", "t1", 10, {}, 0, 0},
    {R"("message" "hello")", "message", "hello", -1, {}, 0, 0},
    {R"("a" "b" "c")", "a", "c", -1, {}, 0, 0},                    // the last token is the value
    {R"("classname")", "classname", "", 0, {}, 0, 0},               // no value
    {R"("origin" "1 2 3)", "origin", "1 2 3", 1, {1, 2, 3}, 0, 0},  // unterminated value
    {R"("classname)", "classname", "", 0, {}, 0, 0},                // unterminated key
    {R"(")", "", "", -1, {}, 0, 0},
    {R"("origin"x"4 5 6" junk)", "origin", "4 5 6", 1, {4, 5, 6}, 0, 0},
};

}  // namespace

TEST(EntityParser, KeyValueLines) {
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.line);
        KeyValue kv = parseLine(c.line);
        EXPECT_EQ(kv.key, c.key);
        EXPECT_EQ(kv.value, c.value);
        EXPECT_EQ(kv.keySlot, c.slot);
        // The components are streamed by hand so that a mismatch shows the actual values.
        EXPECT_EQ(kv.vector, c.vector) << kv.vector.x << " " << kv.vector.y << " " << kv.vector.z;
        EXPECT_EQ(kv.number, c.number);
        EXPECT_EQ(kv.integer, c.integer);
    }
}

TEST(EntityParser, ConversionsLeaveOutputOnFailure) {
    // The outputs start at 7 rather than 0, so a failed conversion that cleared its output would
    // be caught as well as one that stored a partial result.
    float number = 7.0f;
    EXPECT_FALSE(parseNumber("", number));
    EXPECT_FALSE(parseNumber("1e39", number));
    EXPECT_EQ(number, 7.0f);
    int integer = 7;
    EXPECT_FALSE(util::parseInt32("x1", integer));
    // One below the smallest 32-bit integer, -2147483648.
    EXPECT_FALSE(util::parseInt32("-2147483649", integer));
    EXPECT_EQ(integer, 7);
    // Conversion stops at the first character that is not a digit and still succeeds, so "1.5"
    // gives 1.
    EXPECT_TRUE(util::parseInt32("1.5", integer));
    EXPECT_EQ(integer, 1);
    Vec3 vector(7, 7, 7);
    // The first two components are valid, yet neither may reach the output: the vector is stored
    // as a whole or not at all.
    EXPECT_FALSE(parseVector("1 2 x", vector));
    EXPECT_EQ(vector, Vec3(7, 7, 7));
    // On success the absent components are written as 0, replacing the 7s that were there.
    EXPECT_TRUE(parseVector("5", vector));
    EXPECT_EQ(vector, Vec3(5, 0, 0));
}

TEST(EntityParser, Blocks) {
    // Repeated key: both lines kept, the slot points at the later one.
    auto entities = parse("{\n\"origin\" \"1 2 3\"\n\"origin\" \"4 5 6\"\n}\n");
    // Size checks use ASSERT because the lines after them index into the vector; a wrong size ends
    // the test instead of reading out of bounds.
    ASSERT_EQ(entities.size(), 1u);
    ASSERT_EQ(entities[0].pairs.size(), 2u);
    // The subscript 1 is the origin slot, and the value 1 is the position of the second line in
    // pairs.
    EXPECT_EQ(entities[0].keySlot[1], 1);
    EXPECT_EQ(entities[0].get(EntityKey::origin).vector, Vec3(4, 5, 6));
    EXPECT_EQ(entities[0].pairs[0].vector, Vec3(1, 2, 3));

    // Braces inside a quoted token are text; a token that is not closed ends
    // at its line, so a brace on the next line counts again.
    entities = parse("{\n\"classname\" \"light\"\n\"message\" \"a}b{c\"\n\"origin\" \"1 2 3\"\n}\n"
                     "{\n\"classname\" \"worldspawn\"\n\"wad\" \"{open\n}\n{\"light\" \"5\"}");
    // The unclosed "{open ends with its line, so the following '}' closes the second block and the
    // next '{' starts the third.
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0].entityClass, int(EntityClass::light));
    ASSERT_EQ(entities[0].pairs.size(), 3u);
    EXPECT_EQ(entities[0].pairs[1].value, "a}b{c");
    EXPECT_EQ(entities[0].get(EntityKey::origin).vector, Vec3(1, 2, 3));
    EXPECT_EQ(entities[1].entityClass, int(EntityClass::world));
    EXPECT_EQ(entities[1].pairs[1].value, "{open");
    EXPECT_EQ(entities[2].get(EntityKey::light).number, 5.0f);

    // Carriage returns lie outside the quotes.
    entities = parse("{\r\n\"classname\" \"info_intermission\"\r\n\"origin\" \"1 2 3\"\r\n}\r\n");
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].get(EntityKey::classname).value, "info_intermission");
    EXPECT_EQ(entities[0].entityClass, int(EntityClass::intermission));
    EXPECT_EQ(entities[0].get(EntityKey::origin).vector, Vec3(1, 2, 3));

    // Unbalanced block runs to the end of the lump; nested braces are counted.
    entities = parse("{\n\"classname\" \"worldspawn\"\n{ \"origin\" \"1 2 3\"");
    // The inner brace raises the depth without starting a new entity, so its origin line joins the
    // outer block's pairs.
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].pairs.size(), 2u);
    EXPECT_EQ(entities[0].get(EntityKey::origin).vector, Vec3(1, 2, 3));

    // Stray text and lines without quotes are skipped; one line may carry a
    // brace after its tokens.
    entities = parse("junk \"x\" \"y\"\n{ no quotes here\n\"classname\" \"light\" }trailing");
    ASSERT_EQ(entities.size(), 1u);
    // The pair on the first line comes before any '{' and is dropped, which leaves the classname
    // line as the one pair.
    ASSERT_EQ(entities[0].pairs.size(), 1u);
    EXPECT_EQ(entities[0].entityClass, int(EntityClass::light));

    // Last line without newline, and a lone quote at the very end.
    entities = parse("{\"light\" \"20\"}{\"");
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0].get(EntityKey::light).number, 20.0f);
    // A lone quote opens a token that the end of the text cuts off, so it still yields a pair,
    // with an empty key.
    ASSERT_EQ(entities[1].pairs.size(), 1u);
    EXPECT_EQ(entities[1].pairs[0].key, "");

    EXPECT_TRUE(parse("").empty());
    // Pairs with no open block produce no entity, and a closing brace without an opening one is
    // ignored.
    EXPECT_TRUE(parse("\"classname\" \"worldspawn\"\n}").empty());
    EXPECT_TRUE(parseEntities(nullptr, 0).empty());
}

// The loader sizes its memory check by these counts, so they must be the
// parse's own, braces in quotes and unclosed blocks included.
TEST(EntityParser, CountsMatchTheParse) {
    // These mix the cases where a plain count of braces or quotes would go wrong: braces inside
    // tokens, lone quotes, pairs outside a block and blocks that never close.
    const std::string texts[] = {
        "",
        "{\n\"classname\" \"light\"\n\"message\" \"a}b{c\"\n}\n{\"wad\" \"{open\n}\n{\"light\" \"5\"}",
        "{\n\"classname\" \"worldspawn\"\n{ \"origin\" \"1 2 3\"",
        "junk \"x\" \"y\"\n{ no quotes\n\"a\" \"b\" }\"c\"\n{\"\n\"\n\"}{}{\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ExactText exact(text);
        const std::vector<Entity> entities = parseEntities(exact.bytes.get(), exact.size);
        size_t pairs = 0;
        for (const Entity& e : entities) pairs += e.pairs.size();
        // Counting runs on the same unterminated buffer as the parse, so it is held to the same
        // bounds.
        const EntityCounts counts = countEntities(exact.bytes.get(), exact.size);
        EXPECT_EQ(counts.entities, entities.size());
        EXPECT_EQ(counts.pairs, pairs);
    }
    EXPECT_EQ(countEntities(nullptr, 0).entities, 0u);
}

TEST(EntityParser, ClassesAndBrushEntities) {
    // Class names match whole and with case, so "worldspawn " and "Worldspawn" give none. The
    // light names are a fixed set rather than a prefix, as "light_spot" shows, while brush
    // entities do go by the prefix "func_".
    struct ClassCase {
        const char* classname;  // nullptr: no classname line
        EntityClass expected;
        bool brush;
    };
    const ClassCase cases[] = {
        {"worldspawn", EntityClass::world, false},
        {"info_player_start", EntityClass::playerStart, false},
        {"info_intermission", EntityClass::intermission, false},
        {"light", EntityClass::light, false},
        {"light_fluoro", EntityClass::light, false},
        {"light_fluorospark", EntityClass::light, false},
        {"light_globe", EntityClass::light, false},
        {"light_flame_large_yellow", EntityClass::light, false},
        {"light_flame_small_yellow", EntityClass::light, false},
        {"light_flame_small_white", EntityClass::light, false},
        {"light_torch_small_walltorch", EntityClass::light, false},
        {"light_spot", EntityClass::none, false},
        {"monster_army", EntityClass::none, false},
        {"Worldspawn", EntityClass::none, false},
        {"worldspawn ", EntityClass::none, false},
        {"func_door", EntityClass::none, true},
        {"func_", EntityClass::none, true},
        {"func", EntityClass::none, false},
        {"FUNC_door", EntityClass::none, false},
        {"", EntityClass::none, false},
        {nullptr, EntityClass::none, false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.classname ? c.classname : "(none)");
        // The origin line keeps the block from being empty, so the nullptr row still tests an
        // entity that has a pair but no classname.
        std::string block = "{\n\"origin\" \"0 0 0\"\n";
        // An empty classname still writes its line, which keeps "" distinct from nullptr: one is a
        // present key with no text, the other an absent key.
        if (c.classname) block += std::string("\"classname\" \"") + c.classname + "\"\n";
        block += "}";
        auto entities = parse(block);
        ASSERT_EQ(entities.size(), 1u);
        EXPECT_EQ(entities[0].entityClass, int(c.expected));
        EXPECT_EQ(entities[0].isBrushEntity(), c.brush);
    }
}

TEST(EntityParser, MissingKeysReadEmpty) {
    // 21 is the exact length of the literal, closing brace included, and leaves out its
    // terminating NUL.
    Entity entity = parseEntity("{\"classname\" \"light\"}", 21);
    EXPECT_TRUE(entity.has(EntityKey::classname));
    EXPECT_FALSE(entity.has(EntityKey::origin));
    // Addresses are compared because a missing key must return the one shared object, not an equal
    // copy.
    EXPECT_EQ(&entity.get(EntityKey::origin), &emptyKeyValue);
    // -1 and 11 sit just outside the valid slots 0 to 10, so get must check the range before it
    // indexes keySlot.
    EXPECT_EQ(&entity.get(static_cast<EntityKey>(-1)), &emptyKeyValue);
    EXPECT_EQ(&entity.get(static_cast<EntityKey>(11)), &emptyKeyValue);
    EXPECT_EQ(emptyKeyValue.keySlot, -1);
    EXPECT_EQ(emptyKeyValue.value, "");
    EXPECT_EQ(emptyKeyValue.vector, Vec3());
    EXPECT_EQ(emptyKeyValue.integer, 0);
    Entity none;
    for (int slot : none.keySlot) EXPECT_EQ(slot, -1);
    EXPECT_EQ(none.entityClass, -1);
}

// A block of the given lines, each "key" "value".
Entity entityOf(const std::vector<std::pair<std::string, std::string>>& lines) {
    // Keys and values go in unescaped, so a quote or line break in one of them would change how
    // the block parses.
    std::string block = "{\n";
    for (const auto& [key, value] : lines) block += "\"" + key + "\" \"" + value + "\"\n";
    auto entities = parse(block + "}");
    return entities.empty() ? Entity() : entities[0];
}

TEST(EntityKeys, TheLastLineOfANameWinsAndFoldingJoinsUnderscoredNames) {
    const Entity e = entityOf({{"_light", "100"}, {"light", "200"}, {"_dist", "2"}, {"__x", "3"}, {"wait", "1"},
                               {"wait", "4"}, {"", "empty"}});
    // Both views come from the same entity, so any difference between them is due to folding
    // alone.
    const EntityKeys exact = e.keys(), folded = e.keys(KeyNames::folded);
    EXPECT_EQ(exact.text("light"), "200");
    EXPECT_EQ(exact.text("_light"), "100");
    EXPECT_EQ(folded.text("light"), "200");
    // Folding strips the stored names but not the name asked for, so "_light" no longer matches
    // anything.
    EXPECT_EQ(folded.find("_light"), nullptr);
    // With the order swapped the underscored line comes last and wins, so folding gives neither
    // spelling priority.
    const Entity reversed = entityOf({{"light", "200"}, {"_light", "100"}});
    EXPECT_EQ(reversed.keys(KeyNames::folded).text("light"), "100");
    EXPECT_FALSE(exact.has("dist"));
    EXPECT_EQ(folded.text("dist"), "2");
    EXPECT_EQ(folded.text("_x"), "3");  // one underscore goes
    EXPECT_FALSE(folded.has("x"));
    EXPECT_EQ(exact.number("wait", 0.0f), 4.0f);
    EXPECT_EQ(exact.text(""), "empty");
    EXPECT_EQ(folded.text(""), "empty");
    // A missing key.
    EXPECT_EQ(exact.find("message"), nullptr);
    EXPECT_EQ(exact.text("message"), "");
    EXPECT_EQ(exact.number("message", 7.5f), 7.5f);
    EXPECT_EQ(exact.integer("message", 7), 7);
    int32_t untouched = 9;
    EXPECT_FALSE(exact.decimal("message", untouched));
    Vec3 v(1, 1, 1);
    EXPECT_FALSE(exact.vector("message", v));
    EXPECT_EQ(untouched, 9);
    EXPECT_EQ(v, Vec3(1, 1, 1));
}

TEST(EntityKeys, TypedGettersConvertAsTheParsersDo) {
    // integer and decimal differ on purpose. integer takes the value as a number and drops the
    // fraction, so "1e3" gives 1000 and "-2.5" gives -2, with the fallback beyond 2e9. decimal
    // reads leading digits alone, so "1e3" gives 1, and "2100000000" converts because it fits 32
    // bits.
    const struct {
        const char* value;
        float number;    // fallback 7.5
        int32_t integer; // fallback 7
        bool decimalConverts;
        int32_t decimal;
        bool vectorConverts;
        Vec3 vector;
    } cases[] = {
        {"3", 3.0f, 3, true, 3, true, {3, 0, 0}},
        {"3.7", 3.7f, 3, true, 3, true, {3.7f, 0, 0}},
        {"-2.5", -2.5f, -2, true, -2, true, {-2.5f, 0, 0}},
        {"1e3", 1000.0f, 1000, true, 1, true, {1000, 0, 0}},
        {"3e9", 3e9f, 7, true, 3, true, {3e9f, 0, 0}},                    // beyond the integers' 2e9
        {"2100000000", 2.1e9f, 7, true, 2100000000, true, {2.1e9f, 0, 0}},
        {"99999999999", 1e11f, 7, false, 0, true, {1e11f, 0, 0}},         // beyond 32 bits
        {"1 2 3", 1.0f, 1, true, 1, true, {1, 2, 3}},
        {"1 2 ", 1.0f, 1, true, 1, false, {}},
        {"abc", 7.5f, 7, false, 0, false, {}},
        {"", 7.5f, 7, false, 0, false, {}},
        {"nan", 7.5f, 7, false, 0, false, {}},
        {"1e39", 7.5f, 7, true, 1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Entity entity = entityOf({{"k", c.value}});
        const EntityKeys keys = entity.keys();
        EXPECT_EQ(keys.number("k", 7.5f), c.number);
        EXPECT_EQ(keys.integer("k", 7), c.integer);
        int32_t decimal = 0;
        EXPECT_EQ(keys.decimal("k", decimal), c.decimalConverts);
        // A failed decimal must leave the 0 it started with.
        EXPECT_EQ(decimal, c.decimalConverts ? c.decimal : 0);
        Vec3 vector;
        EXPECT_EQ(keys.vector("k", vector), c.vectorConverts);
        EXPECT_EQ(vector, c.vector);
    }
}

TEST(EntityIndex, WorldspawnsAndTargetsAsEachReaderTakesThem) {
    const std::vector<Entity> entities = parse(
        "{\"classname\" \"worldspawn\"\n\"message\" \"first\"}\n"
        "{\"classname\" \"info_null\"\n\"targetname\" \"a\"\n\"origin\" \"1 2 3\"}\n"
        "{\"classname\" \"info_null\"\n\"targetname\" \"a\"\n\"origin\" \"4 5 6\"}\n"
        "{\"classname\" \"info_null\"\n\"targetname\" \"b\"\n\"origin\" \"x\"}\n"
        "{\"classname\" \"info_null\"\n\"targetname\" \"b\"\n\"origin\" \"7 8 9\"}\n"
        "{\"classname\" \"info_null\"\n\"targetname\" \"c\"}\n"
        "{\"_classname\" \"worldspawn\"\n\"_targetname\" \"d\"\n\"_origin\" \"1 1 1\"}\n"
        "{\"classname\" \"worldspawn\"\n\"message\" \"second\"}\n");
    // The index hands out pointers into entities, as the address checks below show, so the vector
    // must outlive both indexes and stay unchanged.
    const EntityIndex exact(entities), folded(entities, KeyNames::folded);
    ASSERT_EQ(exact.worldspawns().size(), 2u);
    EXPECT_EQ(exact.worldspawns()[0], &entities[0]);
    // worldspawn() gives the last of the list, here the eighth entity, although worldspawns()
    // keeps file order.
    EXPECT_EQ(exact.worldspawn(), &entities[7]);
    ASSERT_EQ(folded.worldspawns().size(), 3u);
    EXPECT_EQ(folded.worldspawns()[1], &entities[6]);

    // Turns a null result into -1 -1 -1, an origin no entity here has, so a target that was not
    // found cannot pass for one placed at 0 0 0.
    auto at = [](const EntityIndex& index, const char* name) {
        const Vec3* origin = index.target(name);
        return origin ? *origin : Vec3(-1, -1, -1);
    };
    EXPECT_EQ(at(exact, "a"), Vec3(1, 2, 3));  // the first of a name
    EXPECT_EQ(at(folded, "a"), Vec3(1, 2, 3));
    // The first "b" has the origin "x", which does not convert. The exact index stays with that
    // entity and reports zero, while the folded one moves on to the next "b".
    EXPECT_EQ(at(exact, "b"), Vec3(0, 0, 0));  // the game places it at 0 0 0
    EXPECT_EQ(at(folded, "b"), Vec3(7, 8, 9)); // the compiler passes it by
    EXPECT_EQ(exact.target("c"), nullptr);     // no origin
    EXPECT_EQ(exact.target("d"), nullptr);
    EXPECT_EQ(at(folded, "d"), Vec3(1, 1, 1));
    EXPECT_EQ(exact.target(""), nullptr);

    EXPECT_EQ(EntityIndex({}).worldspawn(), nullptr);
}

// Many small entities and one long value: the parser must stay linear, so
// this finishes at once when it is and never when it is not.
TEST(EntityParser, LargeLump) {
    std::string lump;
    const int count = 200000;
    for (int i = 0; i < count; ++i) lump += "{\"classname\" \"light\"\n\"origin\" \"1 2 3\"}\n";
    // The second component starts after the first space and skips the rest to reach 2; the third
    // starts one space later and reaches the same 2. Each scan crosses about a million blanks,
    // which is cheap for three components but not if repeated for each space.
    lump += "{\"origin\" \"1" + std::string(1000000, ' ') + "2\"}";
    auto entities = parse(lump);
    // The long entity comes after the small ones, so its index is count and the last small one is
    // count - 1.
    ASSERT_EQ(entities.size(), size_t(count) + 1);
    EXPECT_EQ(entities[count - 1].entityClass, int(EntityClass::light));
    EXPECT_EQ(entities[count - 1].get(EntityKey::origin).vector, Vec3(1, 2, 3));
    EXPECT_EQ(entities[count].get(EntityKey::origin).vector, Vec3(1, 2, 2));
}

}  // namespace levelray
