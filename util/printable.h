#pragma once

#include <string>
#include <string_view>

namespace levelray {

namespace util {

// What becomes of the bytes from 0x80 on: text typed by the user is UTF-8
// when it is well formed; names read from files have no known encoding.
enum class Utf8 { kept, escaped };

// A message line fit for a terminal: tab, newline and carriage return become
// \t, \n and \r; the other control characters (C0, DEL, and C1 as UTF-8
// writes them) become \xHH. With Utf8::kept other well-formed UTF-8 text
// stays as it is and every other byte from 0x80 becomes \xHH; with
// Utf8::escaped every byte from 0x7f on becomes \xHH. Text already escaped
// so stays as it is.
std::string printableLine(std::string_view text, Utf8 utf8 = Utf8::kept);

}  // namespace util

}  // namespace levelray
