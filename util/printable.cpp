/*
 * Copies printable ASCII through, asks utf8Length about higher bytes when UTF-8 is kept, and
 * spells out whatever remains as an escape. A backslash is printable and is not doubled, which is
 * why a second pass changes nothing.
 */
#include "util/printable.h"

#include <cstddef>
#include <cstdint>

namespace levelray {

namespace util {

namespace {

// The length of the well-formed UTF-8 character that starts at `at`, or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t low = 0;
    uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, low = 0x80, code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, low = 0x800, code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, low = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // Since at is inside the text, the subtraction cannot wrap; a character cut off by the end of
    // the text is refused before its missing bytes are read.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3fu);
    }
    // low is the smallest code that needs this length: e0 80 af decodes to 0x2f, below 0x800, and
    // is refused as overlong.
    if (code < low || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    // C1 controls: a terminal may take U+009B for the start of a sequence.
    if (code <= 0x9f) return 0;
    return length;
}

}  // namespace

std::string printableLine(std::string_view text, Utf8 utf8) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += text[i++];
            continue;
        }
        if (byte >= 0x80 && utf8 == Utf8::kept) {
            const size_t length = utf8Length(text, i);
            if (length > 0) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
        // Only one byte is passed after an escape, so a good character behind a broken lead
        // survives: e2 41 becomes \xe2 followed by A.
        ++i;
    }
    return out;
}

}  // namespace util

}  // namespace levelray
