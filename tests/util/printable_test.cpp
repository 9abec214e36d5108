#include <gtest/gtest.h>

#include <string>

#include "util/printable.h"

namespace levelray {

// Each row as a command-line value shows it (UTF-8 kept) and as a name read
// from a file shows it (every byte from 0x7f escaped).
TEST(PrintableLine, ControlsAreEscapedAndUtf8KeptOrEscaped) {
    struct Row {
        std::string text;
        std::string kept;
        std::string escaped;
    };
    const Row rows[] = {
        {"shots/{level}.png", "shots/{level}.png", "shots/{level}.png"},
        {"wall_1 {cop*", "wall_1 {cop*", "wall_1 {cop*"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\\nb\\tc\\rd"},
        {"\x1b[31mred.gif", "\\x1b[31mred.gif", "\\x1b[31mred.gif"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff", "\\x7f\\x80\\xff"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\\xc3\\xa9 \\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80"},
        // C1 controls as UTF-8 (U+009B is a terminal's one-byte CSI), lone
        // and cut-off bytes, overlong forms, surrogates, past U+10FFFF.
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J", "\\xc2\\x9b2J"},
        {"\xc2\xa0", "\xc2\xa0", "\\xc2\\xa0"},
        {"\x9b" "2J \xe9t\xe9", "\\x9b2J \\xe9t\\xe9", "\\x9b2J \\xe9t\\xe9"},
        {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        // Text escaped once stays the same when escaped again.
        {"\\x1b[31m\\n", "\\x1b[31m\\n", "\\x1b[31m\\n"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(util::printableLine(row.text), row.kept) << row.kept;
        EXPECT_EQ(util::printableLine(row.text, util::Utf8::escaped), row.escaped) << row.escaped;
    }
}

}  // namespace levelray
