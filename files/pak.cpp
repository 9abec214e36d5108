/*
 * Turns the bytes of a PAK archive into a tree whose members can be opened and listed by name.
 * openPakArchive builds the archive object and has it read its directory once, and the tree is
 * handed out only if that succeeds. Opening and listing then work from the index in memory,
 * entries in directory order plus a name-sorted list of positions, which neither of them changes.
 * The directory's own bounds are checked while reading, but a member's offset and size are checked
 * only when it is opened, so one bad entry does not make the whole archive unusable.
 */
#include "files/pak.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "util/little_endian.h"
#include "util/ascii.h"
#include "util/printable.h"

namespace levelray {

namespace {

// Entries read per step, so a large directory never needs one large buffer.
constexpr size_t entriesPerRead = 1024;

// One directory record as stored. The offset and size are signed and unchecked, so they may be
// negative or point past the end until open() has tested them.
struct PakEntry {
    std::string name;
    int32_t offset = 0;
    int32_t size = 0;
};

class PakArchive : public ArchiveTree {
public:
    PakArchive(std::shared_ptr<const ByteSource> bytes, std::string shown, std::string diskFile)
        : ArchiveTree(std::move(shown), std::move(diskFile)), bytes_(std::move(bytes)) {}

    // Reads the directory into the index; an invalid status says what is wrong.
    Status readDirectory();

    OpenedFile open(const std::string& name) const override;
    FileListing list(const std::string& suffix) const override;

private:
    std::shared_ptr<const ByteSource> bytes_;
    // Where the directory lies in the archive, kept after reading so that open() can refuse a
    // member that covers it.
    int64_t directoryOffset_ = 0;
    int64_t directoryLength_ = 0;
    std::vector<PakEntry> entries_;  // in directory order
    // Positions in entries_ sorted by name, the first entry of a name first.
    std::vector<uint32_t> byName_;
};

// Must succeed before open() or list() is used, since it fills the index both rely on. It does not
// look at the first four bytes; isPakHead is the test for those.
Status PakArchive::readDirectory() {
    const int64_t fileSize = bytes_->size();
    uint8_t header[pakHeaderSize];
    // Clamped to the file size, so a file shorter than the header gets a message with its real
    // length instead of a failed read.
    const size_t headerBytes = size_t(std::min<int64_t>(fileSize, int64_t(sizeof header)));
    if (!bytes_->read(0, header, headerBytes)) return Status::invalid(damage("cannot read its header"));
    if (headerBytes < sizeof header)
        return Status::invalid(damage("header is " + std::to_string(headerBytes) + " bytes, needs " +
                                      std::to_string(sizeof header)));

    const int32_t directoryOffset = readInt32(header + 4);
    const int32_t directoryLength = readInt32(header + 8);
    if (directoryOffset < 0)
        return Status::invalid(damage("directory offset " + std::to_string(directoryOffset) + " is negative"));
    if (directoryLength < 0)
        return Status::invalid(damage("directory length " + std::to_string(directoryLength) + " is negative"));
    if (directoryLength % int32_t(pakEntrySize) != 0)
        return Status::invalid(damage("directory length " + std::to_string(directoryLength) +
                                      " is not a multiple of " + std::to_string(pakEntrySize)));
    // Both sides are widened to 64 bits first, as two large 32-bit values would overflow when
    // added. A directory ending exactly at the end of the file is accepted.
    if (int64_t(directoryOffset) + int64_t(directoryLength) > fileSize)
        return Status::invalid(damage("directory of " + std::to_string(directoryLength) + " bytes at offset " +
                                      std::to_string(directoryOffset) + " lies outside the file of " +
                                      std::to_string(fileSize) + " bytes"));

    directoryOffset_ = directoryOffset;
    directoryLength_ = directoryLength;
    const size_t count = size_t(directoryLength) / pakEntrySize;
    entries_.reserve(count);
    // Sized for the largest step and reused: 2500 entries are read as 1024, 1024 and 452, while a
    // directory of 3 entries gets a buffer for just 3.
    std::vector<uint8_t> chunk(std::min(count, entriesPerRead) * pakEntrySize);
    for (size_t first = 0; first < count; first += entriesPerRead) {
        const size_t n = std::min(entriesPerRead, count - first);
        if (!bytes_->read(int64_t(directoryOffset) + int64_t(first * pakEntrySize), chunk.data(), n * pakEntrySize))
            return Status::invalid(damage("cannot read its directory"));
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* entry = chunk.data() + i * pakEntrySize;
            // A name ends at its first zero byte, and whatever follows in the field is ignored. A
            // name that fills the whole field has no zero byte, so the search is bounded by the
            // field size.
            const void* end = std::memchr(entry, 0, pakNameSize);
            const size_t nameLength = end ? size_t(static_cast<const uint8_t*>(end) - entry) : pakNameSize;
            entries_.push_back({std::string(reinterpret_cast<const char*>(entry), nameLength),
                                readInt32(entry + pakNameSize), readInt32(entry + pakNameSize + 4)});
        }
    }
    byName_.resize(entries_.size());
    for (size_t i = 0; i < byName_.size(); ++i) byName_[i] = uint32_t(i);
    // Stability matters here: positions start in directory order, so entries with equal names keep
    // that order and the lower_bound in open() lands on the earliest one.
    std::stable_sort(byName_.begin(), byName_.end(),
                     [&](uint32_t a, uint32_t b) { return entries_[a].name < entries_[b].name; });
    // A PAK inside a compressed archive: what was inflated to reach the
    // directory is not needed until a member is read.
    bytes_->dropCache();
    return Status();
}

OpenedFile PakArchive::open(const std::string& name) const {
    OpenedFile opened;
    // The member name may come from the archive's own directory.
    const std::string shownMember = util::printableLine(name, util::Utf8::escaped);
    auto found = std::lower_bound(byName_.begin(), byName_.end(), name,
                                  [&](uint32_t entry, const std::string& key) { return entries_[entry].name < key; });
    // lower_bound gives the first name not less than the one asked for, which may be a different
    // name, so equality is still tested. The match is exact, including case.
    if (found == byName_.end() || entries_[*found].name != name) {
        opened.reason = "archive " + shown_ + " has no member " + shownMember;
        return opened;
    }
    const PakEntry& entry = entries_[*found];
    const int64_t fileSize = bytes_->size();
    // Set ahead of the checks so that each refusal below carries it; only the last branch, where
    // every check has passed, resets it.
    opened.problem = OpenedFile::Problem::damaged;
    // Sizes are signed 32-bit, so a negative size stands for 2 GiB or more.
    if (entry.offset < 0) {
        opened.reason = damage("member " + shownMember + " has the negative offset " + std::to_string(entry.offset));
    } else if (entry.size < 0) {
        opened.reason = damage("member " + shownMember + " has the size " + std::to_string(entry.size) +
                               "; members of 2 GiB or more are not supported");
    } else if (int64_t(entry.offset) + int64_t(entry.size) > fileSize) {
        opened.reason = damage("member " + shownMember + " of " + std::to_string(entry.size) + " bytes at offset " +
                               std::to_string(entry.offset) + " lies outside the file of " +
                               std::to_string(fileSize) + " bytes");
    } else if (entry.offset == 0 && int64_t(entry.size) == fileSize) {
        // Read as an archive, it would hold itself again, and so on.
        opened.reason = "archive " + shown_ + ": member " + shownMember + " is refused: it is the archive that holds it";
    } else if (directoryLength_ > 0 && entry.offset <= directoryOffset_ &&
               int64_t(entry.offset) + int64_t(entry.size) >= directoryOffset_ + directoryLength_) {
        // Such a member could be read as an archive leading back to this one. With a directory of
        // 128 bytes at offset 1000, a member at 900 of 300 bytes ends at 1200, past 1128, and is
        // refused; one ending at 1000 is not.
        opened.reason = "archive " + shown_ + ": member " + shownMember +
                        " is refused: it holds the directory of the archive that holds it";
    } else {
        opened.problem = OpenedFile::Problem::none;
        // The range is within the file by now, and may be empty, since a size of zero passes the
        // checks.
        opened.bytes = byteRange(bytes_, entry.offset, entry.size);
    }
    return opened;
}

FileListing PakArchive::list(const std::string& suffix) const {
    FileListing listing;
    // A name listed twice stands for its first entry, which is what opening it gives.
    for (size_t i = 0; i < byName_.size(); ++i) {
        const std::string& name = entries_[byName_[i]].name;
        // Equal names are neighbours in sorted order, so comparing with the previous one is enough
        // to drop repeats. The names come out sorted, not in directory order.
        if (i > 0 && name == entries_[byName_[i - 1]].name) continue;
        if (util::endsWithIgnoringCase(name, suffix)) listing.names.push_back(name);
    }
    return listing;
}

}  // namespace

// The length is tested first, so fewer than four bytes are never compared.
bool isPakHead(const uint8_t* head, size_t length) { return length >= 4 && std::memcmp(head, "PACK", 4) == 0; }

OpenedArchive openPakArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                             const std::string& diskFile) {
    auto archive = std::make_shared<PakArchive>(std::move(bytes), shown, diskFile);
    OpenedArchive opened;
    opened.status = archive->readDirectory();
    // On failure the tree is left unset and the half-read archive is released on return, so
    // callers must look at the status first.
    if (opened.status.ok()) opened.tree = std::move(archive);
    return opened;
}

}  // namespace levelray
