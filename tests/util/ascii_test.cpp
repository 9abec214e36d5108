#include <gtest/gtest.h>

#include <string>

#include "util/ascii.h"

namespace levelray {

TEST(Ascii, LettersMatchInEitherCaseAndOtherBytesExactly) {
    struct Row {
        std::string a, b;
        bool same, endsWith;  // b as the whole of a, b as its end
    };
    const Row rows[] = {
        {"maps/E1M1.BSP", ".bsp", false, true},
        {"*Water1", "*water1", true, true},
        {"pak0.pak", "pak0.pak.", false, false},
        {"bsp", ".bsp", false, false},
        {"a.bsp", "", false, true},
        {"", "", true, true},
        // Bytes past ASCII are not letters: no case of their own.
        {"caf\xc3\xa9", "CAF\xc3\x89", false, false},
        {"\xc9", "\xe9", false, false},
        {"[", "{", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(util::sameIgnoringCase(row.a, row.b), row.same) << row.a << " ~ " << row.b;
        EXPECT_EQ(util::endsWithIgnoringCase(row.a, row.b), row.endsWith) << row.a << " ~ " << row.b;
    }
}

TEST(Ascii, StartsWithComparesBytesInTheirCase) {
    EXPECT_TRUE(util::startsWith("monster_ogre", "monster_"));
    EXPECT_TRUE(util::startsWith("sky", "sky"));
    EXPECT_TRUE(util::startsWith("*water", ""));
    EXPECT_TRUE(util::startsWith("", ""));
    EXPECT_FALSE(util::startsWith("SKY1", "sky"));
    EXPECT_FALSE(util::startsWith("sk", "sky"));  // shorter than the prefix
    EXPECT_FALSE(util::startsWith("", "*"));
    EXPECT_FALSE(util::startsWith(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace levelray
