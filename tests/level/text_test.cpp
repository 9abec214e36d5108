/*
 * Checks printableText against a table: printable ASCII stays as it is, while control bytes and
 * bytes above 126 become visible escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "level/text.h"

namespace levelray {

TEST(PrintableText, ControlAndNonAsciiBytesAreEscaped) {
    struct Row {
        std::string text;
        std::string shown;
    };
    // The row with a zero byte passes its length, or the string would end after "a".
    const Row rows[] = {
        {"wall_1 {cop*", "wall_1 {cop*"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(printableText(row.text), row.shown) << row.shown;
}

}  // namespace levelray
