#pragma once

// ZIP archives (and PK3 files, which are ZIP archives), read through
// libarchive from their central directory; 7z archives the same way. The directory is read once into
// an index; a member is inflated only when its bytes are read, a piece at a
// time, so that looking at its first bytes costs little.
//
// A member is refused, with a message naming the archive and the member,
// when its name is unsafe (a ".." part, an absolute path, control bytes),
// when it is encrypted, when it would inflate past the budget, or when its
// data do not match its directory entry (fewer or more bytes, a bad
// checksum).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/file_source.h"
#include "util/budgets.h"

namespace levelray {

struct ZipLimits {
    // The most bytes one member may inflate to: the scene's memory budget.
    int64_t memberBytes = sceneMemoryBudget;
};

// Whether the first bytes of a file (`length` of them, up to 4 looked at)
// are those of a ZIP archive: a local file header, or the end record of an
// empty archive.
bool isZipHead(const uint8_t* head, size_t length);

// Reads the central directory of the ZIP archive in `bytes`. Damage is an
// invalid status: "archive <shown> is damaged: <what>".
OpenedArchive openZipArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                             const std::string& diskFile, const ZipLimits& limits = ZipLimits());

// Whether the first bytes of a file (up to 6 looked at) are those of a 7z
// archive.
bool isSevenZipHead(const uint8_t* head, size_t length);

// Reads the directory of the 7z archive in `bytes`: everything as for a ZIP
// archive. A member of a solid archive is inflated from the start of its block.
OpenedArchive openSevenZipArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                                  const std::string& diskFile, const ZipLimits& limits = ZipLimits());

}  // namespace levelray
