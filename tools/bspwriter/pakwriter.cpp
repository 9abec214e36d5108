/*
 * Lays out PAK archives as a 12-byte header, the contents, then a directory of 64-byte entries.
 * Directory offsets and the header's fields are filled in after the contents are placed, because
 * only then are the positions known. PakWriter gives each member its own byte range, while rawPak
 * takes ranges from its caller, which is how the two nested-archive builders make entries overlap.
 */
#include "bspwriter/pakwriter.h"

#include "bspwriter/file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace levelray {

namespace bspwriter {

namespace {

constexpr size_t nameSize = 56;
constexpr size_t entrySize = 64;

// Overwrites four bytes in place, so out must already reach at + 4. Negative values throw as well
// as those past INT32_MAX.
void putInt32(std::vector<uint8_t>& out, size_t at, int64_t value) {
    if (value < 0 || value > INT32_MAX) throw std::length_error("PAK archive past 2 GiB");
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(bits >> (8 * i));
}

}  // namespace

void PakWriter::add(const std::string& name, std::vector<uint8_t> bytes) {
    if (name.size() > nameSize) throw std::length_error("PAK member name longer than 56 bytes: " + name);
    members_.push_back({name, std::move(bytes)});
}

std::vector<uint8_t> PakWriter::build() const {
    std::vector<uint8_t> out(12, 0);
    std::memcpy(out.data(), "PACK", 4);
    std::vector<size_t> offsets;
    for (const Member& member : members_) {
        // The offset is taken before the bytes go in. Members of 5 and 7 bytes start at 12 and 17,
        // and the directory at 24.
        offsets.push_back(out.size());
        out.insert(out.end(), member.bytes.begin(), member.bytes.end());
    }
    const size_t directory = out.size();
    out.resize(directory + members_.size() * entrySize, 0);
    for (size_t i = 0; i < members_.size(); ++i) {
        const size_t entry = directory + i * entrySize;
        // The resize zeroed the entry, so a shorter name is NUL-padded; the length limit in add
        // keeps this copy out of the offset field.
        std::memcpy(out.data() + entry, members_[i].name.data(), members_[i].name.size());
        putInt32(out, entry + nameSize, int64_t(offsets[i]));
        putInt32(out, entry + nameSize + 4, int64_t(members_[i].bytes.size()));
    }
    putInt32(out, 4, int64_t(directory));
    putInt32(out, 8, int64_t(members_.size() * entrySize));
    return out;
}

// The qualified name is needed: a plain writeFile would find this member function instead.
bool PakWriter::writeFile(const std::string& path) const { return bspwriter::writeFile(path, build()); }

namespace {

struct RawEntry {
    std::string name;
    int64_t offset, size;
};

// A header, `body` after it, then a directory of `entries` as they are.
std::vector<uint8_t> rawPak(const std::vector<uint8_t>& body, const std::vector<RawEntry>& entries) {
    std::vector<uint8_t> out(12, 0);
    std::memcpy(out.data(), "PACK", 4);
    out.insert(out.end(), body.begin(), body.end());
    const size_t directory = out.size();
    out.resize(directory + entries.size() * entrySize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t entry = directory + i * entrySize;
        // Longer names are cut to 56 bytes here, not refused as in PakWriter::add.
        std::memcpy(out.data() + entry, entries[i].name.data(), std::min(entries[i].name.size(), nameSize));
        putInt32(out, entry + nameSize, entries[i].offset);
        putInt32(out, entry + nameSize + 4, entries[i].size);
    }
    putInt32(out, 4, int64_t(directory));
    putInt32(out, 8, int64_t(entries.size() * entrySize));
    return out;
}

// Two decimal digits, so names repeat after 100: 7 and 107 both give "p07.pak".
std::string copyName(size_t i) { return std::string("p") + char('0' + i / 10 % 10) + char('0' + i % 10) + ".pak"; }

}  // namespace

std::vector<uint8_t> selfHoldingPak(const std::vector<uint8_t>& level, size_t copies) {
    // The final size must be known before the entries that quote it. The 2 counts the level and
    // tail entries, so adding another entry means changing it. A 100-byte level with 3 copies
    // gives 12 + 100 + 5 * 64 = 432.
    const int64_t size = int64_t(12 + level.size() + (copies + 2) * entrySize);
    std::vector<RawEntry> entries = {{"maps/level.bsp", 12, int64_t(level.size())}};
    for (size_t i = 0; i < copies; ++i) entries.push_back({copyName(i), 0, size});
    entries.push_back({"tail.pak", 12, size - 12});
    return rawPak(level, entries);
}

std::vector<uint8_t> fanOutPak(const std::vector<uint8_t>& level, size_t copies, int depth) {
    std::vector<uint8_t> inner;
    // Builds from the innermost archive outwards: the first round holds just the level, and each
    // later one wraps the previous result. A depth of 0 returns an empty vector.
    for (int d = 0; d < depth; ++d) {
        std::vector<uint8_t> body = level;
        std::vector<RawEntry> entries = {{"maps/level.bsp", 12, int64_t(level.size())}};
        if (!inner.empty()) {
            // body is still only the level here, so 12 + body.size() is where inner is about to
            // land. All copies name that one range, so inner is stored once per round.
            for (size_t i = 0; i < copies; ++i) entries.push_back({copyName(i), int64_t(12 + body.size()), int64_t(inner.size())});
            body.insert(body.end(), inner.begin(), inner.end());
        }
        inner = rawPak(body, entries);
    }
    return inner;
}

}  // namespace bspwriter

}  // namespace levelray
