/*
 * Lays out an archive in one buffer: a 12-byte header, member bytes back to back, then 64-byte
 * directory entries. The header's directory position and size are filled in last, once the member
 * data has fixed them. With one 5-byte member, data starts at 12, the directory at 17, and the
 * archive ends at 81.
 */
#include "bspwriter/pakwriter.h"

#include "bspwriter/file.h"

#include <cstring>
#include <stdexcept>

namespace levelray {

namespace bspwriter {

namespace {

constexpr size_t nameSize = 56;
constexpr size_t entrySize = 64;

void putInt32(std::vector<uint8_t>& out, size_t at, int64_t value) {
    // Offsets and sizes are limited to the signed 32-bit range, so a larger value throws instead
    // of wrapping.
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
        offsets.push_back(out.size());
        out.insert(out.end(), member.bytes.begin(), member.bytes.end());
    }
    const size_t directory = out.size();
    out.resize(directory + members_.size() * entrySize, 0);
    for (size_t i = 0; i < members_.size(); ++i) {
        const size_t entry = directory + i * entrySize;
        // The resize zeroed the entries, so shorter names end up padded with NULs.
        std::memcpy(out.data() + entry, members_[i].name.data(), members_[i].name.size());
        putInt32(out, entry + nameSize, int64_t(offsets[i]));
        putInt32(out, entry + nameSize + 4, int64_t(members_[i].bytes.size()));
    }
    putInt32(out, 4, int64_t(directory));
    putInt32(out, 8, int64_t(members_.size() * entrySize));
    return out;
}

bool PakWriter::writeFile(const std::string& path) const { return bspwriter::writeFile(path, build()); }

}  // namespace bspwriter

}  // namespace levelray
