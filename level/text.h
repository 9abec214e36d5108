#pragma once

#include <string>
#include <string_view>

namespace levelray {

// Text taken from a file, made fit for a one-line message: tab, newline and
// carriage return become \t, \n and \r, every other control byte and every
// byte from 0x7f on becomes \xHH (two lower-case hex digits).
std::string printableText(std::string_view text);

}  // namespace levelray
