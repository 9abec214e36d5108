#pragma once

// Members of PAK archives, named as "<archive>.pak/<member path>".
//
// Archive layout, little-endian: "PACK", int32 directory offset, int32
// directory length; the directory is a run of 64-byte entries, each a 56-byte
// NUL-padded name, an int32 offset and an int32 size. Only the header, the
// directory and the wanted member are read, never the whole archive.

#include <cstdint>
#include <string>
#include <vector>

enum class PakStatus : int32_t {
    found = 0,
    noArchive,  // no leading part of the path is a PAK archive
    noMember,   // the archive holds no member of that name
    damaged,    // the archive's header, directory or member entry is unusable
};

struct PakMember {
    PakStatus status = PakStatus::noArchive;
    std::string archive;  // the archive's path, once one is found
    std::string member;   // the member name looked up in it
    // For noMember and damaged: what is wrong, naming the archive; no newline.
    std::string message;
    std::vector<uint8_t> bytes;  // found: the member's contents
};

constexpr size_t pakHeaderSize = 12;
constexpr size_t pakEntrySize = 64;
constexpr size_t pakNameSize = 56;

// Splits `path` at the first leading part that is a regular file starting
// with "PACK" and reads the rest of the path as a member of it. Meant for
// paths that name no file themselves; empty path components are dropped from
// the member name.
PakMember readPakMember(const std::string& path);

// Reads member `member` of the archive file `archive`. noArchive when the
// file cannot be opened or does not start with "PACK".
PakMember readPakMember(const std::string& archive, const std::string& member);
