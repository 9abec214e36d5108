// Archives may exceed 2 GiB; off_t must be 64 bits wide on every target.
#define _FILE_OFFSET_BITS 64

#include "level/pak.h"

#include "level/little_endian.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "level/text.h"

namespace levelray {

namespace {

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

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

// An archive whose header and directory bounds have been checked.
struct OpenArchive {
    // ok; notFound without a message: no archive; invalid: damaged, saying what is wrong.
    Status status{Status::Code::notFound, ""};
    int openError = 0;  // no archive: errno of a file that would not open
    FileHandle file{nullptr, &std::fclose};
    int64_t fileSize = 0;
    int32_t directoryOffset = 0;
    size_t entryCount = 0;
};

OpenArchive openArchive(const std::string& archive) {
    OpenArchive open;
    auto damaged = [&](const std::string& what) {
        open.status = Status::invalid("archive " + archive + " is damaged: " + what);
        return std::move(open);
    };
    open.file.reset(std::fopen(archive.c_str(), "rb"));
    if (!open.file) {
        open.openError = errno;
        return open;
    }
    FILE* file = open.file.get();
    uint8_t header[pakHeaderSize];
    const size_t headerBytes = std::fread(header, 1, sizeof header, file);
    if (headerBytes < 4 || std::memcmp(header, "PACK", 4) != 0) return open;
    if (headerBytes < sizeof header)
        return damaged("header is " + std::to_string(headerBytes) + " bytes, needs " + std::to_string(sizeof header));

    if (fseeko(file, 0, SEEK_END) != 0) return damaged("cannot find its size");
    open.fileSize = int64_t(ftello(file));
    if (open.fileSize < 0) return damaged("cannot find its size");

    const int32_t directoryOffset = readInt32(header + 4);
    const int32_t directoryLength = readInt32(header + 8);
    if (directoryOffset < 0) return damaged("directory offset " + std::to_string(directoryOffset) + " is negative");
    if (directoryLength < 0) return damaged("directory length " + std::to_string(directoryLength) + " is negative");
    if (directoryLength % int32_t(pakEntrySize) != 0)
        return damaged("directory length " + std::to_string(directoryLength) + " is not a multiple of " +
                       std::to_string(pakEntrySize));
    if (int64_t(directoryOffset) + int64_t(directoryLength) > open.fileSize)
        return damaged("directory of " + std::to_string(directoryLength) + " bytes at offset " +
                       std::to_string(directoryOffset) + " lies outside the file of " +
                       std::to_string(open.fileSize) + " bytes");
    open.directoryOffset = directoryOffset;
    open.entryCount = size_t(directoryLength) / pakEntrySize;
    open.status = Status();
    return open;
}

// Calls visit(entry) for each 64-byte directory entry in order until it
// returns false; false when the directory cannot be read.
template <typename Visit>
bool forEachEntry(OpenArchive& open, Visit visit) {
    std::vector<uint8_t> entries(std::min(open.entryCount, entriesPerRead) * pakEntrySize);
    for (size_t first = 0; first < open.entryCount; first += entriesPerRead) {
        const size_t count = std::min(entriesPerRead, open.entryCount - first);
        if (!readAt(open.file.get(), int64_t(open.directoryOffset) + int64_t(first * pakEntrySize), entries.data(),
                    count * pakEntrySize))
            return false;
        for (size_t i = 0; i < count; ++i) {
            if (!visit(entries.data() + i * pakEntrySize)) return true;
        }
    }
    return true;
}

bool endsWithIgnoringCase(const uint8_t* name, size_t length, const std::string& suffix) {
    const uint8_t* tail = name + length - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(tail[i]) != std::tolower(static_cast<unsigned char>(suffix[i]))) return false;
    }
    return true;
}

size_t entryNameLength(const uint8_t* entry) {
    const void* end = std::memchr(entry, 0, pakNameSize);
    return end ? size_t(static_cast<const uint8_t*>(end) - entry) : pakNameSize;
}

}  // namespace

PakMember readPakMember(const std::string& archive, const std::string& member) {
    PakMember result;
    result.archive = archive;
    result.member = member;
    auto damaged = [&](const std::string& what) {
        result.status = Status::invalid("archive " + archive + " is damaged: " + what);
        return result;
    };

    OpenArchive open = openArchive(archive);
    if (open.status.code == Status::Code::notFound) {
        PakMember none;
        none.openError = open.openError;
        return none;
    }
    if (!open.status.ok()) {
        result.status = open.status;
        return result;
    }

    if (member.empty()) {
        result.status = Status::notFound("path names archive " + archive + " but no member of it");
        return result;
    }

    // The member name may come from the archive's own directory.
    const std::string shownMember = printableText(member);
    // The first entry of that name wins; names longer than the field never match.
    bool found = false;
    int32_t memberOffset = 0;
    int32_t memberSize = 0;
    const bool read = forEachEntry(open, [&](const uint8_t* entry) {
        const size_t nameLength = entryNameLength(entry);
        if (nameLength != member.size() || std::memcmp(entry, member.data(), nameLength) != 0) return true;
        memberOffset = readInt32(entry + pakNameSize);
        memberSize = readInt32(entry + pakNameSize + 4);
        found = true;
        return false;
    });
    if (!read) return damaged("cannot read its directory");
    if (!found) {
        result.status = Status::notFound("archive " + archive + " has no member " + shownMember);
        return result;
    }

    // Sizes are signed 32-bit, so a negative size stands for 2 GiB or more.
    if (memberOffset < 0)
        return damaged("member " + shownMember + " has the negative offset " + std::to_string(memberOffset));
    if (memberSize < 0)
        return damaged("member " + shownMember + " has the size " + std::to_string(memberSize) +
                       "; members of 2 GiB or more are not supported");
    if (int64_t(memberOffset) + int64_t(memberSize) > open.fileSize)
        return damaged("member " + shownMember + " of " + std::to_string(memberSize) + " bytes at offset " +
                       std::to_string(memberOffset) + " lies outside the file of " + std::to_string(open.fileSize) +
                       " bytes");

    std::vector<uint8_t> bytes(static_cast<size_t>(memberSize));
    if (memberSize > 0 && !readAt(open.file.get(), memberOffset, bytes.data(), bytes.size()))
        return damaged("cannot read member " + shownMember);
    result.bytes = std::move(bytes);
    result.status = Status();
    return result;
}

PakListing listPakMembers(const std::string& archive, const std::string& suffix) {
    PakListing listing;
    OpenArchive open = openArchive(archive);
    listing.status = open.status;
    if (!open.status.ok()) return listing;
    const bool read = forEachEntry(open, [&](const uint8_t* entry) {
        const size_t nameLength = entryNameLength(entry);
        if (nameLength >= suffix.size() && endsWithIgnoringCase(entry, nameLength, suffix))
            listing.names.emplace_back(reinterpret_cast<const char*>(entry), nameLength);
        return true;
    });
    if (!read) {
        listing.status = Status::invalid("archive " + archive + " is damaged: cannot read its directory");
        listing.names.clear();
        return listing;
    }
    // A name listed twice stands for its first entry, which is what reading it gives.
    std::sort(listing.names.begin(), listing.names.end());
    listing.names.erase(std::unique(listing.names.begin(), listing.names.end()), listing.names.end());
    return listing;
}

namespace {

// The first leading part of path that is a regular file, and the member name
// of the rest; an empty archive when nothing below a folder is a file.
std::pair<std::string, std::string> splitArchivePath(const std::string& path) {
    namespace fs = std::filesystem;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash == 0 || path[slash - 1] == '/') continue;
        const std::string prefix = path.substr(0, slash);
        std::error_code code;
        const fs::file_type type = fs::status(prefix, code).type();
        if (type == fs::file_type::directory) continue;
        // Nothing lies below a missing path or a file that is not an archive.
        if (type != fs::file_type::regular) break;
        return {prefix, memberName(path.substr(slash + 1))};
    }
    return {};
}

}  // namespace

PakMember readPakMember(const std::string& path) {
    const auto [archive, member] = splitArchivePath(path);
    if (archive.empty()) return PakMember();
    return readPakMember(archive, member);
}

std::string pakArchiveOf(const std::string& path) {
    const std::string archive = splitArchivePath(path).first;
    if (archive.empty()) return archive;
    FileHandle file(std::fopen(archive.c_str(), "rb"), &std::fclose);
    uint8_t magic[4];
    if (!file || std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || std::memcmp(magic, "PACK", 4) != 0)
        return std::string();
    return archive;
}

}  // namespace levelray
