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

#include "util/status.h"

namespace levelray {

struct PakMember {
    // ok: found. notFound: no leading part of the path is a PAK archive (no
    // message, `archive` empty), or the archive holds no member of that name.
    // invalid: the archive's header, directory or member entry is unusable.
    // Messages name the archive.
    Status status{Status::Code::notFound, ""};
    std::string archive;  // the archive's path, once one is found
    std::string member;   // the member name looked up in it
    std::vector<uint8_t> bytes;  // found: the member's contents
    int openError = 0;           // no archive: errno of an archive that would not open
};

constexpr size_t pakHeaderSize = 12;
constexpr size_t pakEntrySize = 64;
constexpr size_t pakNameSize = 56;

// Splits `path` at the first leading part that is a regular file starting
// with "PACK" and reads the rest of the path as a member of it. Meant for
// paths that name no file themselves; empty path components are dropped from
// the member name.
PakMember readPakMember(const std::string& path);

struct PakListing {
    // ok; notFound (no message): no archive; invalid: damaged, saying what
    // is wrong and naming the archive.
    Status status{Status::Code::notFound, ""};
    std::vector<std::string> names;  // ok: in sorted byte order, each once
};

// Names of the members of `archive` that end in `suffix`, in any letter case.
PakListing listPakMembers(const std::string& archive, const std::string& suffix);
// The archive that readPakMember(path) would read: the first leading part of
// path that is a regular file beginning with "PACK"; empty when there is none.
std::string pakArchiveOf(const std::string& path);

// Reads member `member` of the archive file `archive`. No archive (notFound,
// `archive` empty) when the file cannot be opened or does not start with "PACK".
PakMember readPakMember(const std::string& archive, const std::string& member);

}  // namespace levelray
