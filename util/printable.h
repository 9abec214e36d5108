#pragma once

#include <string>
#include <string_view>

namespace levelray {

namespace util {

// A message line fit for a terminal, for text typed by the user (paths and
// option values): tab, newline and carriage return become \t, \n and \r;
// the other control characters (C0, DEL, and C1 as UTF-8 writes them) and
// every byte that is not part of a well-formed UTF-8 character become \xHH.
// Other UTF-8 text stays as it is, and so does text already escaped so.
std::string printableLine(std::string_view text);

}  // namespace util

}  // namespace levelray
