// Archives may exceed 2 GiB; off_t must be 64 bits wide on every target.
#define _FILE_OFFSET_BITS 64

#include "level/pak.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

int32_t littleInt32(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Entries read per step, so a large directory never needs one large buffer.
constexpr size_t entriesPerRead = 1024;

bool readAt(FILE* file, int64_t offset, uint8_t* into, size_t count) {
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(into, 1, count, file) == count;
}

// The member name of `rest`: its path components joined by '/', empty ones dropped.
std::string memberName(const std::string& rest) {
    std::string name;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) {
            if (!name.empty()) name += '/';
            name.append(rest, start, end - start);
        }
        start = end + 1;
    }
    return name;
}

}  // namespace

PakMember readPakMember(const std::string& archive, const std::string& member) {
    PakMember result;
    result.archive = archive;
    result.member = member;
    auto damaged = [&](const std::string& what) {
        result.status = PakStatus::damaged;
        result.message = "archive " + archive + " is damaged: " + what;
        return result;
    };

    FileHandle file(std::fopen(archive.c_str(), "rb"), &std::fclose);
    if (!file) return result;
    uint8_t header[pakHeaderSize];
    const size_t headerBytes = std::fread(header, 1, sizeof header, file.get());
    if (headerBytes < 4 || std::memcmp(header, "PACK", 4) != 0) return result;
    if (headerBytes < sizeof header)
        return damaged("header is " + std::to_string(headerBytes) + " bytes, needs " + std::to_string(sizeof header));

    if (fseeko(file.get(), 0, SEEK_END) != 0) return damaged("cannot find its size");
    const int64_t fileSize = int64_t(ftello(file.get()));
    if (fileSize < 0) return damaged("cannot find its size");

    const int32_t directoryOffset = littleInt32(header + 4);
    const int32_t directoryLength = littleInt32(header + 8);
    if (directoryOffset < 0) return damaged("directory offset " + std::to_string(directoryOffset) + " is negative");
    if (directoryLength < 0) return damaged("directory length " + std::to_string(directoryLength) + " is negative");
    if (directoryLength % int32_t(pakEntrySize) != 0)
        return damaged("directory length " + std::to_string(directoryLength) + " is not a multiple of " +
                       std::to_string(pakEntrySize));
    if (int64_t(directoryOffset) + int64_t(directoryLength) > fileSize)
        return damaged("directory of " + std::to_string(directoryLength) + " bytes at offset " +
                       std::to_string(directoryOffset) + " lies outside the file of " + std::to_string(fileSize) +
                       " bytes");

    if (member.empty()) {
        result.status = PakStatus::noMember;
        result.message = "path names archive " + archive + " but no member of it";
        return result;
    }

    // The first entry of that name wins; names longer than the field never match.
    const size_t entryCount = size_t(directoryLength) / pakEntrySize;
    std::vector<uint8_t> entries(std::min(entryCount, entriesPerRead) * pakEntrySize);
    bool found = false;
    int32_t memberOffset = 0;
    int32_t memberSize = 0;
    for (size_t first = 0; first < entryCount && !found; first += entriesPerRead) {
        const size_t count = std::min(entriesPerRead, entryCount - first);
        if (!readAt(file.get(), int64_t(directoryOffset) + int64_t(first * pakEntrySize), entries.data(),
                    count * pakEntrySize))
            return damaged("cannot read its directory");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = entries.data() + i * pakEntrySize;
            const void* end = std::memchr(entry, 0, pakNameSize);
            const size_t nameLength = end ? size_t(static_cast<const uint8_t*>(end) - entry) : pakNameSize;
            if (nameLength == member.size() && std::memcmp(entry, member.data(), nameLength) == 0) {
                memberOffset = littleInt32(entry + pakNameSize);
                memberSize = littleInt32(entry + pakNameSize + 4);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        result.status = PakStatus::noMember;
        result.message = "archive " + archive + " has no member " + member;
        return result;
    }

    // Sizes are signed 32-bit, so a negative size stands for 2 GiB or more.
    if (memberOffset < 0)
        return damaged("member " + member + " has the negative offset " + std::to_string(memberOffset));
    if (memberSize < 0)
        return damaged("member " + member + " has the size " + std::to_string(memberSize) +
                       "; members of 2 GiB or more are not supported");
    if (int64_t(memberOffset) + int64_t(memberSize) > fileSize)
        return damaged("member " + member + " of " + std::to_string(memberSize) + " bytes at offset " +
                       std::to_string(memberOffset) + " lies outside the file of " + std::to_string(fileSize) +
                       " bytes");

    std::vector<uint8_t> bytes(static_cast<size_t>(memberSize));
    if (memberSize > 0 && !readAt(file.get(), memberOffset, bytes.data(), bytes.size()))
        return damaged("cannot read member " + member);
    result.bytes = std::move(bytes);
    result.status = PakStatus::found;
    return result;
}

PakMember readPakMember(const std::string& path) {
    namespace fs = std::filesystem;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash == 0 || path[slash - 1] == '/') continue;
        const std::string prefix = path.substr(0, slash);
        std::error_code code;
        const fs::file_type type = fs::status(prefix, code).type();
        if (type == fs::file_type::directory) continue;
        // Nothing lies below a missing path or a file that is not an archive.
        if (type != fs::file_type::regular) break;
        PakMember result = readPakMember(prefix, memberName(path.substr(slash + 1)));
        return result.status == PakStatus::noArchive ? PakMember() : result;
    }
    return PakMember();
}
