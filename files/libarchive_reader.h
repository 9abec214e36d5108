#pragma once

// ZIP archives (and PK3 files, which are ZIP archives) and 7z archives.
// The directory is read once into an index; a member is inflated only when
// its bytes are read, a piece at a time, so that looking at its first bytes
// costs little.
//
// A ZIP archive's central directory is read here, and each member is reached
// from its local header: stored ones are copied, compressed ones inflated
// through libarchive, which reads that one entry. A compressed member read
// before where its inflation is starts again from its start (libarchive
// cannot start inflating mid-stream); what it inflated is kept within the
// budgets below, so that an archive inside a member reads its end and its
// directory with the member inflated once.
//
// A 7z archive is read through libarchive, one entry after another: one
// reader per archive goes through a solid block once for the members asked
// for in archive order, reading (never skipping) the data before them; what
// it inflates to reach a member counts against the member's budget.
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
    // The most inflated bytes of one member kept for the reads to come; a
    // larger member is inflated again, from its start, where it is read
    // again. Also what a 7z archive keeps of the members it passes over.
    int64_t keptBytes = int64_t(64) << 20;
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
