#pragma once

#include <string>
#include <string_view>

namespace levelray {

// Text taken from a file (a texture, member or file name), made fit for a
// one-line message: its encoding is unknown, so every byte from 0x7f on is
// escaped as well as the control bytes.
std::string printableText(std::string_view text);

}  // namespace levelray
