/*
 * Compares names in place, without copying; the suffix test hands the text's tail to the equality
 * test.
 */
#include "util/ascii.h"

#include <cctype>
#include <cstddef>

namespace levelray {

namespace util {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which bytes above 127 become where char is
        // signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // Length goes first: with a longer suffix the unsigned subtraction would wrap and substr would
    // throw.
    return text.size() >= suffix.size() && sameIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace util

}  // namespace levelray
