/*
 * Uses the same escaping mode as PakArchive::open, so names look alike in messages.
 */
#include "level/text.h"

#include "util/printable.h"

namespace levelray {

std::string printableText(std::string_view text) { return util::printableLine(text, util::Utf8::escaped); }

}  // namespace levelray
