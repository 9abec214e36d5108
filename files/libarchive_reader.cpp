#include "files/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "util/ascii.h"
#include "util/printable.h"

namespace levelray {

namespace {

// Bytes handed to libarchive per read of the archive file.
constexpr size_t archiveReadSize = 64 * 1024;
// The largest member inflated ahead of its reader: far above the levels
// of the game and of its mods.
constexpr int64_t aheadBytes = int64_t(64) << 20;
// Bytes inflated per step while a member is read a piece at a time.
constexpr size_t inflateStep = 256 * 1024;

// libarchive reads the archive through these callbacks, from a ByteSource
// (a file on disk, or a member of another archive).
struct ReadState {
    std::shared_ptr<const ByteSource> bytes;
    int64_t position = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(archiveReadSize);
};

la_ssize_t readCallback(struct archive* a, void* data, const void** out) {
    ReadState& s = *static_cast<ReadState*>(data);
    const int64_t left = s.bytes->size() - s.position;
    const size_t count = size_t(std::max<int64_t>(0, std::min<int64_t>(left, int64_t(s.buffer.size()))));
    if (count > 0 && !s.bytes->read(s.position, s.buffer.data(), count)) {
        archive_set_error(a, EIO, "cannot read %zu bytes at offset %lld", count, static_cast<long long>(s.position));
        return ARCHIVE_FATAL;
    }
    s.position += int64_t(count);
    *out = s.buffer.data();
    return la_ssize_t(count);
}

la_int64_t seekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
    ReadState& s = *static_cast<ReadState*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = s.position;
    if (whence == SEEK_END) base = s.bytes->size();
    if (offset < -base || offset > s.bytes->size() - base) return ARCHIVE_FATAL;
    s.position = base + offset;
    return s.position;
}

la_int64_t skipCallback(struct archive*, void* data, la_int64_t request) {
    ReadState& s = *static_cast<ReadState*>(data);
    const int64_t skipped = std::max<int64_t>(0, std::min<int64_t>(request, s.bytes->size() - s.position));
    s.position += skipped;
    return skipped;
}

// libarchive turns names flagged as UTF-8 into the text of the locale,
// which in the program's "C" locale fails for every letter beyond ASCII:
// while headers are read, this thread's locale is C.UTF-8, so that such a
// name stays as it is. Names without the flag are given as stored.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (utf8 != locale_t(0)) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_ != locale_t(0)) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = locale_t(0);
};

// One libarchive reader over an archive, freed with the object.
class Reader {
public:
    Reader(std::shared_ptr<const ByteSource> bytes, bool sevenZip)
        : archive_(archive_read_new()), sevenZip_(sevenZip) {
        state_.bytes = std::move(bytes);
    }
    ~Reader() {
        if (archive_) archive_read_free(archive_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // False with error() set when the archive cannot be opened.
    bool open() {
        if (!archive_) return false;
        std::lock_guard<std::mutex> lock(headerMutex());
        const Utf8Names names;
        if (sevenZip_)
            archive_read_support_format_7zip(archive_);
        else
            archive_read_support_format_zip_seekable(archive_);
        archive_read_set_read_callback(archive_, readCallback);
        archive_read_set_seek_callback(archive_, seekCallback);
        archive_read_set_skip_callback(archive_, skipCallback);
        archive_read_set_callback_data(archive_, &state_);
        return archive_read_open1(archive_) == ARCHIVE_OK;
    }

    // The next entry; false at the end (error() empty) or on damage.
    bool next(struct archive_entry*& entry) {
        std::lock_guard<std::mutex> lock(headerMutex());
        const Utf8Names names;
        const int result = archive_read_next_header(archive_, &entry);
        ended_ = result == ARCHIVE_EOF;
        return result == ARCHIVE_OK || result == ARCHIVE_WARN;
    }
    bool ended() const { return ended_; }

    // Inflates up to `count` bytes of the current entry: how many, 0 at
    // its end, negative on damage.
    la_ssize_t data(void* into, size_t count) { return archive_read_data(archive_, into, count); }

    std::string error() const {
        const char* text = archive_ ? archive_error_string(archive_) : nullptr;
        if (!text) return archive_ ? "unknown error" : "out of memory";
        // Some of libarchive's messages end in a newline.
        std::string message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        return util::printableLine(message, util::Utf8::escaped);
    }

private:
    // Reading headers converts their times through the C library's time
    // zone state; a member inflated ahead reads its headers beside the
    // caller's: one reader at a time reads headers. Inflation runs side by side.
    static std::mutex& headerMutex() {
        static std::mutex m;
        return m;
    }

    struct archive* archive_;
    bool sevenZip_;
    ReadState state_;
    bool ended_ = false;
};

struct ZipEntry {
    std::string name;
    size_t position = 0;      // in the archive's own order
    int64_t size = -1;        // inflated, as the directory gives it; -1 when it gives none
    bool regular = false;
    bool encrypted = false;
    std::string unsafe;       // why the name is refused, or empty
};

// Why a member name may not be used, or empty: names are paths inside the
// archive, and a path that climbs out of it or starts at the root is one
// an extracting tool would write outside its folder.
std::string unsafeName(const std::string& name) {
    if (name.empty()) return "an empty or unreadable name";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "control bytes in its name";
    }
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':' && std::isalpha((unsigned char)name[0])))
        return "an absolute path";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return "a \"..\" part in its name";
        start = end + 1;
    }
    return std::string();
}

class ZipMember;

class ZipArchive : public ArchiveTree {
public:
    ZipArchive(std::shared_ptr<const ByteSource> bytes, std::string shown, std::string diskFile, ZipLimits limits,
               bool sevenZip)
        : ArchiveTree(std::move(shown), std::move(diskFile)), bytes_(std::move(bytes)), limits_(limits),
          sevenZip_(sevenZip) {}

    Status readDirectory();
    // The entry count of the end record; -1 when there is none to trust
    // (none found, or one that leaves the count to a ZIP64 record).
    int64_t endRecordCount() const;

    OpenedFile open(const std::string& name) const override;
    void readAhead(const std::string& name) const override;
    FileListing list(const std::string& suffix) const override;

    const std::shared_ptr<const ByteSource>& bytes() const { return bytes_; }

private:
    std::shared_ptr<const ByteSource> bytes_;
    ZipLimits limits_;
    bool sevenZip_;  // a 7z archive, read the same way
    std::vector<ZipEntry> entries_;  // sorted by name, the first entry of a name first
    // The member being inflated ahead of its open(); one at a time.
    mutable std::mutex aheadMutex_;
    mutable std::shared_ptr<ZipMember> ahead_;
};

// A member's bytes, inflated as far as they have been read. The archive is
// read again from its start for each member: libarchive reads one entry
// after another.
class ZipMember : public ByteSource {
public:
    ZipMember(std::shared_ptr<const ByteSource> archiveBytes, bool sevenZip, std::string archiveShown,
              const ZipEntry& entry)
        : archiveBytes_(std::move(archiveBytes)), sevenZip_(sevenZip), archiveShown_(std::move(archiveShown)),
          name_(entry.name), position_(entry.position), size_(entry.size),
          shownMember_(util::printableLine(entry.name, util::Utf8::escaped)) {}
    ~ZipMember() override {
        if (ahead_.joinable()) ahead_.join();
    }
    ZipMember(const ZipMember&) = delete;
    ZipMember& operator=(const ZipMember&) = delete;

    int64_t size() const override { return size_; }
    const std::string& name() const { return name_; }

    // Inflates the whole member on a thread of its own, beside whatever
    // the caller does meanwhile; reads wait for it.
    void inflateAhead() {
        if (ahead_.joinable()) return;
        try {
            ahead_ = std::thread([this] {
                uint8_t none;
                read(size_ > 0 ? size_ - 1 : 0, &none, size_ > 0 ? 1 : 0);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the member is inflated when it is read.
        }
    }

    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size_ - offset) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty()) return false;
        const size_t end = size_t(offset) + count;
        // The whole member at once goes straight to the caller, not through
        // a copy of its own.
        if (offset == 0 && end == size_t(size_) && inflated_.empty() && !reader_ && !ahead_.joinable()) {
            const bool whole = start() && inflate(static_cast<uint8_t*>(into), count) && atEnd();
            reader_.reset();
            return whole;
        }
        while (inflated_.size() < end) {
            if (!reader_ && !start()) return false;
            const size_t before = inflated_.size();
            const size_t step = std::min<size_t>(std::max(inflateStep, end - before), size_t(size_) - before);
            inflated_.resize(before + step);
            if (!inflate(inflated_.data() + before, step)) {
                inflated_.resize(before);
                return false;
            }
            if (inflated_.size() == size_t(size_)) {
                if (!atEnd()) return false;
                reader_.reset();
            }
        }
        if (count > 0) std::memcpy(into, inflated_.data() + offset, count);
        return true;
    }

    std::string failure() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    bool fail(const std::string& what) const {
        failure_ = "archive " + archiveShown_ + " is damaged: member " + shownMember_ + " " + what;
        reader_.reset();
        return false;
    }

    // A reader at the start of the member's data.
    bool start() const {
        reader_ = std::make_unique<Reader>(archiveBytes_, sevenZip_);
        if (!reader_->open()) return fail("cannot be read: " + reader_->error());
        struct archive_entry* entry = nullptr;
        for (size_t i = 0; i <= position_; ++i) {
            if (!reader_->next(entry)) return fail("cannot be found again: " + reader_->error());
        }
        read_ = 0;
        return true;
    }

    // The next `count` bytes of the member into `into`.
    bool inflate(uint8_t* into, size_t count) const {
        size_t done = 0;
        while (done < count) {
            const la_ssize_t got = reader_->data(into + done, count - done);
            if (got < 0) return fail("cannot be inflated: " + reader_->error());
            if (got == 0)
                return fail("holds " + std::to_string(read_ + done) + " bytes where its directory entry gives " +
                            std::to_string(size_));
            done += size_t(got);
        }
        read_ += int64_t(done);
        return true;
    }

    // After the last byte the directory gives, the data must end there, and
    // their checksum is checked.
    bool atEnd() const {
        uint8_t extra;
        const la_ssize_t got = reader_->data(&extra, 1);
        if (got < 0) return fail("cannot be inflated: " + reader_->error());
        if (got > 0) return fail("holds more than the " + std::to_string(size_) + " bytes its directory entry gives");
        return true;
    }

    std::shared_ptr<const ByteSource> archiveBytes_;
    bool sevenZip_;
    std::string archiveShown_;
    std::string name_;
    std::thread ahead_;
    size_t position_;
    int64_t size_;
    std::string shownMember_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Reader> reader_;
    mutable int64_t read_ = 0;  // bytes the reader has given
    mutable std::vector<uint8_t> inflated_;
    mutable std::string failure_;
};

Status ZipArchive::readDirectory() {
    Reader reader(bytes_, sevenZip_);
    if (!reader.open()) {
        // libarchive takes a ZIP file from its end record; without one it
        // knows no format.
        const std::string error = reader.error();
        // Nor an empty archive, which is no more than that record.
        if (!sevenZip_ && error == "Unrecognized archive format" && endRecordCount() == 0) return Status();
        return Status::invalid(damage(!sevenZip_ && error == "Unrecognized archive format"
                                          ? std::string("no directory at its end (a truncated file?)")
                                          : error));
    }
    struct archive_entry* entry = nullptr;
    std::vector<ZipEntry> entries;
    while (reader.next(entry)) {
        ZipEntry e;
        const char* name = archive_entry_pathname(entry);
        if (!name) name = archive_entry_pathname_utf8(entry);
        // An entry whose name cannot be read stays one of the directory's,
        // under no name: nothing asks for it and no listing shows it.
        e.name = name ? name : "";
        e.position = entries.size();
        e.size = archive_entry_size_is_set(entry) ? int64_t(archive_entry_size(entry)) : -1;
        e.regular = archive_entry_filetype(entry) == AE_IFREG;
        e.encrypted = archive_entry_is_encrypted(entry) != 0;
        e.unsafe = unsafeName(e.name);
        // Folders are named with a trailing '/'; their entries hold nothing.
        if (!e.regular && !e.name.empty() && e.name.back() == '/') e.name.pop_back();
        entries.push_back(std::move(e));
    }
    if (!reader.ended()) return Status::invalid(damage(reader.error()));
    // A directory whose entries cannot be found is read as holding fewer:
    // the end record's count tells.
    const int64_t listed = sevenZip_ ? -1 : endRecordCount();
    if (listed >= 0 && listed != int64_t(entries.size()))
        return Status::invalid(damage("its directory lists " + std::to_string(listed) + " entries, of which " +
                                      std::to_string(entries.size()) + " can be read"));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    entries_ = std::move(entries);
    return Status();
}

int64_t ZipArchive::endRecordCount() const {
    // The end record is 22 bytes and a comment of up to 65535.
    constexpr int64_t recordSize = 22, maxComment = 65535;
    const int64_t size = bytes_->size();
    const int64_t tail = std::min(size, recordSize + maxComment);
    std::vector<uint8_t> bytes(static_cast<size_t>(tail));
    if (!bytes_->read(size - tail, bytes.data(), bytes.size())) return -1;
    for (int64_t at = tail - recordSize; at >= 0; --at) {
        const uint8_t* r = bytes.data() + at;
        if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6) continue;
        const int64_t comment = r[20] | r[21] << 8;
        if (at + recordSize + comment != tail) continue;
        const int64_t count = r[10] | r[11] << 8;
        return count == 0xffff ? -1 : count;
    }
    return -1;
}

OpenedFile ZipArchive::open(const std::string& name) const {
    OpenedFile opened;
    const std::string shownMember = util::printableLine(name, util::Utf8::escaped);
    auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                  [](const ZipEntry& e, const std::string& key) { return e.name < key; });
    if (found == entries_.end() || found->name != name) {
        opened.reason = "archive " + shown_ + " has no member " + shownMember;
        return opened;
    }
    const ZipEntry& entry = *found;
    const std::string member = "archive " + shown_ + ": member " + shownMember;
    opened.problem = OpenedFile::Problem::damaged;
    if (!entry.unsafe.empty()) {
        opened.reason = member + " is refused: " + entry.unsafe;
    } else if (!entry.regular) {
        opened.problem = OpenedFile::Problem::notRegular;
        opened.reason = member + " is not a regular file";
    } else if (entry.encrypted) {
        opened.reason = member + " is encrypted";
    } else if (entry.size < 0) {
        opened.reason = damage("member " + shownMember + " has no size in its directory entry");
    } else if (entry.size > limits_.memberBytes) {
        opened.reason = member + " inflates to " + std::to_string(entry.size) + " bytes, past the budget of " +
                        std::to_string(limits_.memberBytes) + " bytes";
    } else {
        opened.problem = OpenedFile::Problem::none;
        std::lock_guard<std::mutex> lock(aheadMutex_);
        if (ahead_ && ahead_->name() == name) {
            opened.bytes = std::move(ahead_);
        } else {
            opened.bytes = std::make_shared<ZipMember>(bytes_, sevenZip_, shown_, entry);
        }
    }
    return opened;
}

void ZipArchive::readAhead(const std::string& name) const {
    const OpenedFile opened = open(name);
    // A large member is inflated only as far as its reader reads: a level
    // that reads little of a member of a gigabyte costs little memory.
    if (!opened.ok() || opened.bytes->size() > aheadBytes) return;
    // A member the last call inflated and nothing opened is dropped.
    auto member = std::const_pointer_cast<ZipMember>(std::static_pointer_cast<const ZipMember>(opened.bytes));
    member->inflateAhead();
    std::lock_guard<std::mutex> lock(aheadMutex_);
    ahead_ = std::move(member);
}

FileListing ZipArchive::list(const std::string& suffix) const {
    FileListing listing;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        if (i > 0 && e.name == entries_[i - 1].name) continue;
        if (e.regular && util::endsWithIgnoringCase(e.name, suffix)) listing.names.push_back(e.name);
    }
    return listing;
}

}  // namespace

bool isZipHead(const uint8_t* head, size_t length) {
    return length >= 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

bool isSevenZipHead(const uint8_t* head, size_t length) {
    static const uint8_t signature[6] = {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c};
    return length >= sizeof signature && std::memcmp(head, signature, sizeof signature) == 0;
}

namespace {

OpenedArchive openArchiveOf(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                            const std::string& diskFile, const ZipLimits& limits, bool sevenZip) {
    auto archive = std::make_shared<ZipArchive>(std::move(bytes), shown, diskFile, limits, sevenZip);
    OpenedArchive opened;
    opened.status = archive->readDirectory();
    if (opened.status.ok()) opened.tree = std::move(archive);
    return opened;
}

}  // namespace

OpenedArchive openZipArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                             const std::string& diskFile, const ZipLimits& limits) {
    return openArchiveOf(std::move(bytes), shown, diskFile, limits, false);
}

OpenedArchive openSevenZipArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                                  const std::string& diskFile, const ZipLimits& limits) {
    return openArchiveOf(std::move(bytes), shown, diskFile, limits, true);
}

}  // namespace levelray
