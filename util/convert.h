#pragma once

#include <cstdint>

namespace levelray {

namespace util {

// Decimal integer as strtol with base 10 reads it: leading blanks, an optional
// sign, at least one digit, anything after the digits ignored. False (and `out`
// untouched) when there are no digits or the value leaves the 32-bit range.
bool parseInt32(const char* text, int32_t& out);

// Floating-point number as strtof reads it, trailing text ignored. False (and
// `out` untouched) when nothing converts or strtof reports a range error.
bool parseFloat(const char* text, float& out);

}  // namespace util

}  // namespace levelray
