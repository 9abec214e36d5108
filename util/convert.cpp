/*
 * Both functions clear errno, run the C library's converter, judge the result by where it stopped
 * and by errno, and store it last.
 */
#include "util/convert.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace levelray {

namespace util {

bool parseInt32(const char* text, int32_t& out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    // Where long has 64 bits, 3000000000 converts without ERANGE, so the 32-bit limits need their
    // own test.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool parseFloat(const char* text, float& out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text, &end);
    if (end == text || errno == ERANGE) return false;
    out = value;
    return true;
}

}  // namespace util

}  // namespace levelray
