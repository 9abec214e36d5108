#pragma once

#include <string_view>

namespace levelray {

namespace util {

// Comparisons that take ASCII letters of either case as the same, as the
// game's tools do for file, texture and class names; other bytes must match.
bool sameIgnoringCase(std::string_view a, std::string_view b);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// Whether `text` begins with `prefix`, byte for byte (class and texture
// names: "monster_", "sky", "*").
bool startsWith(std::string_view text, std::string_view prefix);

}  // namespace util

}  // namespace levelray
