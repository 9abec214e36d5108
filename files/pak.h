#pragma once

// PAK archives, the game's own.
//
// Layout, little-endian: "PACK", int32 directory offset, int32 directory
// length; the directory is a run of 64-byte entries, each a 56-byte
// NUL-padded name, an int32 offset and an int32 size. The directory is read
// once into an index; a member's bytes are read only when asked for.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/file_source.h"

namespace levelray {

constexpr size_t pakHeaderSize = 12;
constexpr size_t pakEntrySize = 64;
constexpr size_t pakNameSize = 56;

// Whether the first bytes of a file (`length` of them, up to 4 looked at)
// are those of a PAK archive.
bool isPakHead(const uint8_t* head, size_t length);

// Reads the header and directory of the PAK archive in `bytes`, whose head
// isPakHead accepted. Damage is an invalid status: "archive <shown> is
// damaged: <what>". A member's entry is checked when it is opened, so that a
// broken entry does not stand in the way of the others.
OpenedArchive openPakArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                             const std::string& diskFile);

}  // namespace levelray
