#include "files/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "util/ascii.h"
#include "util/little_endian.h"
#include "util/printable.h"
#include "util/threads.h"

namespace levelray {

namespace {

// Bytes handed to libarchive per read of the archive file, and read per
// step of a ZIP archive's directory or of a member's compressed data.
constexpr size_t archiveReadSize = 64 * 1024;
// The largest member inflated ahead of its reader: far above the levels
// of the game and of its mods.
constexpr int64_t aheadBytes = int64_t(64) << 20;
// A member's inflated bytes are kept in pieces of this size.
constexpr size_t inflateStep = 256 * 1024;
// What all members together keep inflated, past which each keeps no more
// than the piece it reads: the members of a batch's archives inside
// archives live as long as the run.
constexpr int64_t allKeptBytes = int64_t(256) << 20;

std::atomic<int64_t>& allKept() {
    static std::atomic<int64_t> bytes{0};
    return bytes;
}
// libarchive reads the archive through these callbacks, from a ByteSource
// (a file on disk, or a member of another archive).
struct ReadState {
    std::shared_ptr<const ByteSource> bytes;
    int64_t position = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(archiveReadSize);
    // Bytes given before `bytes` (a ZIP member's local header made here),
    // in a read of their own.
    std::vector<uint8_t> prefix;
    bool prefixGiven = false;
    // Where in `bytes` a read failed, or -1.
    int64_t failedAt = -1;
};

la_ssize_t readCallback(struct archive* a, void* data, const void** out) {
    ReadState& s = *static_cast<ReadState*>(data);
    if (!s.prefix.empty() && !s.prefixGiven) {
        s.prefixGiven = true;
        *out = s.prefix.data();
        return la_ssize_t(s.prefix.size());
    }
    const int64_t left = s.bytes->size() - s.position;
    const size_t count = size_t(std::max<int64_t>(0, std::min<int64_t>(left, int64_t(s.buffer.size()))));
    if (count > 0 && !s.bytes->read(s.position, s.buffer.data(), count)) {
        s.failedAt = s.position;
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

// One libarchive reader over an archive, freed with the object: a 7z
// archive, or a ZIP archive read from the local header at its start (a
// member compressed other than stored or deflated).
class Reader {
public:
    // `prefix`: bytes read before those of `bytes`.
    Reader(std::shared_ptr<const ByteSource> bytes, bool sevenZip, std::vector<uint8_t> prefix = {})
        : archive_(archive_read_new()), sevenZip_(sevenZip) {
        state_.bytes = std::move(bytes);
        state_.prefix = std::move(prefix);
    }
    ~Reader() {
        if (archive_) archive_read_free(archive_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // False with error() set when the archive cannot be opened. A ZIP
    // reader whose caller checks the checksums (`ownChecksums`) computes none.
    bool open(bool ownChecksums = false) {
        if (!archive_) return false;
        std::lock_guard<std::mutex> lock(headerMutex());
        const Utf8Names names;
        if (sevenZip_) {
            archive_read_support_format_7zip(archive_);
        } else {
            archive_read_support_format_zip_streamable(archive_);
            if (ownChecksums && archive_read_set_format_option(archive_, "zip", "ignorecrc32", "1") != ARCHIVE_OK)
                return false;
        }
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
    // Whether reading the archive's bytes failed, and where.
    bool readFailed(int64_t& at) const {
        at = state_.failedAt;
        return at >= 0;
    }
    // Whether what could not be read is encrypted (a 7z archive's header);
    // only once open() has known the format.
    bool encrypted() const { return archive_ && archive_read_has_encrypted_entries(archive_) > 0; }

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
    // ZIP archives: how and where the member's data are kept.
    int method = 0;
    uint32_t crc = 0;
    int64_t packedSize = 0;
    int64_t headerOffset = 0;
};

// Why a member name may not be used, or empty: names are paths inside the
// archive, and a path that climbs out of it or starts at the root is one
// an extracting tool would write outside its folder.
std::string unsafeName(const std::string& name) {
    if (name.empty()) return "an empty or unreadable name";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "control bytes in its name";
    }
    return climbingName(name);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// The bytes of one member, produced in order from some point on. Messages
// are whole sentences naming the archive and the member.
class MemberStream {
public:
    MemberStream(std::string damaged, int64_t size) : damaged_(std::move(damaged)), size_(size) {}
    virtual ~MemberStream() = default;

    // Goes to a point at or before `offset`, as near to it as the stream can
    // start from (where it is, when that is nearer).
    virtual bool seekBefore(int64_t offset) = 0;
    // The next `count` bytes into `into` (nowhere when null); on reaching
    // the member's end, also checks that its data end there and that their
    // checksum holds.
    virtual bool produce(uint8_t* into, size_t count) = 0;
    // What is held to go on is not needed for a while.
    virtual void release() {}
    // Whether a read before where the stream is inflates it again from the
    // member's start: what it gave is worth keeping.
    virtual bool startsOver() const { return false; }

    int64_t position() const { return position_; }
    const std::string& why() const { return why_; }

protected:
    bool fail(const std::string& what) {
        why_ = damaged_ + what;
        return false;
    }
    bool failWhole(const std::string& message) {
        why_ = message;
        return false;
    }

    std::string damaged_;  // "archive a.zip is damaged: member maps/x.bsp "
    int64_t size_;
    int64_t position_ = 0;
    std::string why_;
};

// The ZIP checksum (CRC-32, reflected, polynomial 0xEDB88320) of stored and
// deflated members, eight bytes a step.
class Crc32 {
public:
    static uint32_t update(uint32_t sum, const uint8_t* bytes, size_t count) {
        static const Crc32 tables;
        const auto& t = tables.t_;
        uint32_t c = ~sum;
        for (; count >= 8; bytes += 8, count -= 8) {
            const uint32_t low = c ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                      uint32_t(bytes[3]) << 24);
            c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
                t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
        }
        for (; count > 0; ++bytes, --count) c = t[0][(c ^ *bytes) & 0xff] ^ (c >> 8);
        return ~c;
    }

private:
    Crc32() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t_[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) t_[k][i] = (t_[k - 1][i] >> 8) ^ t_[0][t_[k - 1][i] & 0xff];
    }
    uint32_t t_[8][256];
};

// A stored ZIP member: its bytes as they are in the archive, checked
// against their checksum when read from the first to the last.
class StoredStream : public MemberStream {
public:
    StoredStream(std::string damaged, std::shared_ptr<const ByteSource> bytes, int64_t start, int64_t packed,
                 int64_t size, uint32_t crc)
        : MemberStream(std::move(damaged), size), bytes_(std::move(bytes)), start_(start), packed_(packed), crc_(crc) {}

    bool seekBefore(int64_t offset) override {
        if (offset != position_) {
            checked_ = offset == 0;
            sum_ = 0;
        }
        position_ = offset;
        return true;
    }

    bool produce(uint8_t* into, size_t count) override {
        if (int64_t(count) > packed_ - position_)
            return fail("cannot be inflated: ZIP uncompressed data is wrong size (read " + std::to_string(packed_) +
                        ", expected " + std::to_string(size_) + ")");
        std::vector<uint8_t> scratch;
        uint8_t* out = into;
        if (!out) {
            scratch.resize(count);
            out = scratch.data();
        }
        if (count > 0 && !bytes_->read(start_ + position_, out, count))
            return fail("cannot be read: its " + std::to_string(count) + " bytes at offset " +
                        std::to_string(start_ + position_) + " cannot be read");
        if (checked_) sum_ = Crc32::update(sum_, out, count);
        position_ += int64_t(count);
        if (position_ < size_) return true;
        if (packed_ > size_)
            return fail("cannot be inflated: ZIP uncompressed data is wrong size (read more than " +
                        std::to_string(size_) + ", expected " + std::to_string(size_) + ")");
        if (checked_ && sum_ != crc_) return fail("cannot be inflated: ZIP bad CRC: " + hex(sum_) + " should be " + hex(crc_));
        return true;
    }

private:
    std::shared_ptr<const ByteSource> bytes_;
    int64_t start_;
    int64_t packed_;
    uint32_t crc_;
    bool checked_ = true;  // read from the first byte on: the checksum can be checked
    uint32_t sum_ = 0;
};

// A compressed ZIP member (deflated, or any other method libarchive reads),
// inflated by libarchive's streaming reader, which reads the one entry at the
// start of the bytes it is given. A read before where the stream is starts
// again from the member's start: libarchive cannot start inflating
// mid-stream (it keeps no state to resume from), so there are no restart
// points; what was inflated is kept in the member's pieces, within their
// budgets, so that reads again are cheap.
//
// A deflated member is given as a local header made here of what its
// directory entry says (sizes, checksum), followed by its data and nothing
// else: the directory is the word on it, as on a stored member. Its data are
// checked here against the entry's size and checksum (libarchive, told not
// to, computes none), and damage is told in the words of ZIP's sizes. A
// member compressed any other way is given from its own local header on, and
// libarchive checks it against that header.
class LibarchiveZipStream : public MemberStream {
public:
    // Deflated: `bytes` are the member's compressed data, at `dataAt` in the
    // archive; otherwise the archive's bytes from the member's local header.
    LibarchiveZipStream(std::string damaged, std::shared_ptr<const ByteSource> bytes, bool deflated, int64_t dataAt,
                        int64_t size, uint32_t crc)
        : MemberStream(std::move(damaged), size), data_(std::move(bytes)), dataAt_(dataAt), deflated_(deflated),
          crc_(crc) {
        if (deflated_) header_ = localHeader(8, data_->size(), size, crc);
    }

    bool seekBefore(int64_t offset) override {
        if (reader_ && position_ <= offset) return true;
        reader_ = std::make_unique<Reader>(data_, false, header_);
        position_ = 0;
        sum_ = 0;
        warned_ = false;
        struct archive_entry* entry = nullptr;
        if (!reader_->open(deflated_)) return lost("cannot be read: " + reader_->error());
        if (!reader_->next(entry)) return lost("cannot be found again: " + reader_->error());
        return true;
    }

    bool produce(uint8_t* into, size_t count) override {
        if (!reader_ && !seekBefore(position_)) return false;
        std::vector<uint8_t> scratch;
        if (!into) {
            scratch.resize(std::min(count, inflateStep));
        }
        size_t done = 0;
        while (done < count) {
            uint8_t* out = into ? into + done : scratch.data();
            const size_t want = into ? count - done : std::min(count - done, scratch.size());
            const la_ssize_t got = reader_->data(out, want);
            if (got < 0 && compressedLonger()) continue;
            if (got < 0) return inflateFailed(position_ + int64_t(done));
            if (got == 0) return shorter(position_ + int64_t(done));
            if (deflated_) sum_ = Crc32::update(sum_, out, size_t(got));
            done += size_t(got);
        }
        position_ += int64_t(done);
        if (position_ < size_) return true;
        uint8_t extra;
        la_ssize_t got = reader_->data(&extra, 1);
        if (got < 0 && compressedLonger()) got = reader_->data(&extra, 1);
        if (got < 0) return inflateFailed(position_);
        if (got > 0) return longer();
        if (deflated_ && sum_ != crc_) return lost("cannot be inflated: ZIP bad CRC: " + hex(sum_) + " should be " + hex(crc_));
        reader_.reset();
        return true;
    }

    void release() override { reader_.reset(); }
    bool startsOver() const override { return true; }

private:
    // A local header of no name with the method, checksum and sizes given;
    // the sizes in a ZIP64 field when they need it.
    static std::vector<uint8_t> localHeader(int method, int64_t packed, int64_t size, uint32_t crc) {
        const bool wide = packed >= 0xffffffffLL || size >= 0xffffffffLL;
        std::vector<uint8_t> h;
        auto put = [&h](uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) h.push_back(uint8_t(value >> (8 * i)));
        };
        put(0x04034b50, 4);
        put(wide ? 45 : 20, 2);  // version needed
        put(0, 2);               // flags: no data descriptor, not encrypted
        put(uint32_t(method), 2);
        put(0, 4);  // time and date
        put(crc, 4);
        put(wide ? 0xffffffffu : uint64_t(packed), 4);
        put(wide ? 0xffffffffu : uint64_t(size), 4);
        put(0, 2);            // name
        put(wide ? 20 : 0, 2);  // extra field
        if (wide) {
            put(1, 2);
            put(16, 2);
            put(uint64_t(size), 8);
            put(uint64_t(packed), 8);
        }
        return h;
    }

    // libarchive ends the entry where the compressed data end, and warns
    // (once) that the directory gave more of them: what they hold is checked
    // here, and the reader goes on from the warning.
    bool compressedLonger() {
        if (!deflated_ || warned_ || reader_->error().rfind("ZIP compressed data is wrong size (read ", 0) != 0) return false;
        warned_ = true;
        return true;
    }

    bool shorter(int64_t read) {
        if (deflated_) return lost(sizeWrong(std::to_string(read)));
        return lost("holds " + std::to_string(read) + " bytes where its directory entry gives " + std::to_string(size_));
    }

    bool longer() {
        if (deflated_) return lost(sizeWrong("more than " + std::to_string(size_)));
        return lost("holds more than the " + std::to_string(size_) + " bytes its directory entry gives");
    }

    std::string sizeWrong(const std::string& read) const {
        return "cannot be inflated: ZIP uncompressed data is wrong size (read " + read + ", expected " +
               std::to_string(size_) + ")";
    }

    bool inflateFailed(int64_t read) {
        if (!deflated_) return lost("cannot be inflated: " + reader_->error());
        int64_t at = 0;
        if (reader_->readFailed(at))
            return lost("cannot be read: its compressed data at offset " + std::to_string(dataAt_ + at) +
                        " cannot be read");
        const std::string why = reader_->error();
        // libarchive inflates ahead of what is asked for and checks the size
        // where the data end: told as found here.
        const std::string wrongSize = "ZIP uncompressed data is wrong size (read ";
        if (why.rfind(wrongSize, 0) == 0) {
            const long long inflated = std::atoll(why.c_str() + wrongSize.size());
            return inflated > size_ ? longer() : shorter(std::max<int64_t>(read, inflated));
        }
        return lost("cannot be inflated: " + why);
    }

    bool lost(const std::string& what) {
        reader_.reset();
        return fail(what);
    }

    std::shared_ptr<const ByteSource> data_;
    int64_t dataAt_;
    bool deflated_;
    uint32_t crc_;
    std::vector<uint8_t> header_;
    uint32_t sum_ = 0;
    bool warned_ = false;
    std::unique_ptr<Reader> reader_;
};

// The one reader of a 7z archive, shared by its members. It goes through
// the entries in archive order, reading the data of those it passes over
// (libarchive fails to skip some that it can read) and keeping the ones it
// can afford to, for members asked for out of order (a level's .lit file
// stored after every .bsp file). Going back starts again from the first
// entry.
class SevenZipCursor {
public:
    struct Entry {
        int64_t size = 0;
        bool keep = false;    // a member that may be kept when passed over
        bool wanted = false;  // listed: a batch will read it
    };

    SevenZipCursor(std::shared_ptr<const ByteSource> bytes, std::vector<Entry> entries, std::string shown,
                   const ZipLimits& limits)
        : bytes_(std::move(bytes)), entries_(std::move(entries)), shown_(std::move(shown)), limits_(limits) {}

    ~SevenZipCursor() { allKept() -= keptBytes_; }
    SevenZipCursor(const SevenZipCursor&) = delete;
    SevenZipCursor& operator=(const SevenZipCursor&) = delete;

    // Entry `position` was listed: worth keeping when passed over.
    void want(size_t position) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[position].wanted = true;
    }

    // The kept bytes of entry `position`, taken out of the keeping.
    bool take(size_t position, std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = kept_.find(position);
        if (found == kept_.end()) return false;
        bytes = std::move(found->second);
        keptBytes_ -= int64_t(bytes.size());
        allKept() -= int64_t(bytes.size());
        kept_.erase(found);
        return true;
    }

    // `count` bytes of entry `position` from `offset` on (nowhere when
    // `into` is null); at the entry's end, checks that its data end there.
    // `why` says what failed, after "member M ", or whole when `whole`.
    bool read(size_t position, int64_t offset, uint8_t* into, size_t count, const std::string& shownMember,
              std::string& why, bool& whole) {
        std::lock_guard<std::mutex> lock(mutex_);
        whole = false;
        if (!reach(position, offset, shownMember, why, whole)) return false;
        const int64_t size = entries_[position].size;
        std::vector<uint8_t> scratch;
        if (!into) scratch.resize(std::min(count, inflateStep));
        size_t done = 0;
        while (done < count) {
            uint8_t* out = into ? into + done : scratch.data();
            const size_t want = into ? count - done : std::min(count - done, scratch.size());
            const la_ssize_t got = reader_->data(out, want);
            if (got < 0) return lost("cannot be inflated: " + reader_->error(), why);
            if (got == 0)
                return lost("holds " + std::to_string(offset_ + int64_t(done)) +
                                " bytes where its directory entry gives " + std::to_string(size),
                            why);
            done += size_t(got);
        }
        offset_ += int64_t(done);
        if (offset_ < size) return true;
        uint8_t extra;
        const la_ssize_t got = reader_->data(&extra, 1);
        if (got < 0) return lost("cannot be inflated: " + reader_->error(), why);
        if (got > 0) return lost("holds more than the " + std::to_string(size) + " bytes its directory entry gives", why);
        done_ = true;
        return true;
    }

private:
    bool lost(const std::string& what, std::string& why) {
        reader_.reset();
        why = what;
        return false;
    }

    // Puts the reader at byte `offset` of entry `position`.
    bool reach(size_t position, int64_t offset, const std::string& shownMember, std::string& why, bool& whole) {
        const bool ahead = reader_ && (at_ < int64_t(position) || (at_ == int64_t(position) && !done_ && offset_ <= offset));
        if (!ahead) {
            reader_ = std::make_unique<Reader>(bytes_, true);
            at_ = -1;
            offset_ = 0;
            done_ = false;
            if (!reader_->open()) return lost("cannot be read: " + reader_->error(), why);
        }
        if (at_ < int64_t(position)) {
            // What must be inflated before the member, with the member, within its budget.
            int64_t before = 0;
            if (at_ >= 0 && !done_) before += std::max<int64_t>(0, entries_[size_t(at_)].size - offset_);
            for (size_t i = size_t(at_ + 1); i < position; ++i) before += std::max<int64_t>(0, entries_[i].size);
            const int64_t size = entries_[position].size;
            if (before > limits_.memberBytes - size) {
                whole = true;
                why = "archive " + shown_ + ": reaching member " + shownMember + " inflates " + std::to_string(before) +
                      " bytes of the members before it, and the member " + std::to_string(size) +
                      " bytes more, past the budget of " + std::to_string(limits_.memberBytes) + " bytes";
                return false;
            }
            if (at_ >= 0 && !done_ && !passOver(size_t(at_), offset_, why)) return false;
            struct archive_entry* entry = nullptr;
            for (size_t i = size_t(at_ + 1); i < position; ++i) {
                if (!reader_->next(entry)) return lost("cannot be found again: " + reader_->error(), why);
                at_ = int64_t(i);
                if (!passOver(i, 0, why)) return false;
            }
            if (!reader_->next(entry)) return lost("cannot be found again: " + reader_->error(), why);
            at_ = int64_t(position);
            offset_ = 0;
            done_ = false;
        }
        // Within the entry: on to the offset.
        std::vector<uint8_t> scratch(std::min<int64_t>(int64_t(inflateStep), std::max<int64_t>(1, offset - offset_)));
        while (offset_ < offset) {
            const la_ssize_t got = reader_->data(scratch.data(), size_t(std::min<int64_t>(int64_t(scratch.size()), offset - offset_)));
            if (got < 0) return lost("cannot be inflated: " + reader_->error(), why);
            if (got == 0)
                return lost("holds " + std::to_string(offset_) + " bytes where its directory entry gives " +
                                std::to_string(entries_[position].size),
                            why);
            offset_ += got;
        }
        return true;
    }

    // Reads the rest of entry `i` from `from` on, keeping it when it is
    // whole and there is room. Damage there is damage of the member after it.
    bool passOver(size_t i, int64_t from, std::string& why) {
        const Entry& e = entries_[i];
        bool keep = from == 0 && e.keep && e.wanted && e.size > 0 && e.size <= limits_.keptBytes - keptBytes_ &&
                    !kept_.count(i);
        if (keep && (allKept() += e.size) > allKeptBytes) {
            allKept() -= e.size;
            keep = false;
        }
        std::vector<uint8_t> bytes;
        if (keep) bytes.resize(size_t(e.size));
        std::vector<uint8_t> scratch(inflateStep);
        int64_t read = from;
        // Never more than the directory gives, and a byte to tell.
        while (true) {
            uint8_t* out = keep && read < e.size ? bytes.data() + read : scratch.data();
            const size_t want = keep && read < e.size ? size_t(e.size - read) : scratch.size();
            const la_ssize_t got = reader_->data(out, want);
            if (got < 0 || (got > 0 && read + got > e.size)) {
                if (keep) allKept() -= e.size;
                if (got < 0) return lost("cannot be inflated: " + reader_->error(), why);
                return lost("cannot be reached: an entry before it holds more than its directory entry gives", why);
            }
            if (got == 0) break;
            read += got;
        }
        done_ = true;
        if (keep && read == e.size) {
            keptBytes_ += e.size;
            kept_.emplace(i, std::move(bytes));
        } else if (keep) {
            allKept() -= e.size;
        }
        return true;
    }

    std::mutex mutex_;
    std::shared_ptr<const ByteSource> bytes_;
    std::vector<Entry> entries_;  // in archive order
    std::string shown_;
    ZipLimits limits_;
    std::unique_ptr<Reader> reader_;
    int64_t at_ = -1;       // the entry whose data the reader is in
    int64_t offset_ = 0;    // bytes of it read
    bool done_ = false;     // all of it read
    std::map<size_t, std::vector<uint8_t>> kept_;
    int64_t keptBytes_ = 0;
};

// A 7z member: through the archive's reader, or from the bytes it kept.
class SevenZipStream : public MemberStream {
public:
    SevenZipStream(std::string damaged, std::shared_ptr<SevenZipCursor> cursor, size_t position, int64_t size,
                   std::string shownMember)
        : MemberStream(std::move(damaged), size), cursor_(std::move(cursor)), entry_(position),
          shownMember_(std::move(shownMember)) {}

    // The archive's reader goes wherever it is asked to.
    bool seekBefore(int64_t offset) override {
        position_ = offset;
        return true;
    }

    bool produce(uint8_t* into, size_t count) override {
        if (held_.empty() && size_ > 0 && cursor_->take(entry_, held_)) {
            if (int64_t(held_.size()) != size_) {
                const std::string what = "holds " + std::to_string(held_.size()) + " bytes where its directory entry gives " +
                                         std::to_string(size_);
                held_.clear();
                return fail(what);
            }
        }
        if (!held_.empty()) {
            if (into && count > 0) std::memcpy(into, held_.data() + position_, count);
            position_ += int64_t(count);
            return true;
        }
        std::string why;
        bool whole = false;
        if (!cursor_->read(entry_, position_, into, count, shownMember_, why, whole)) return whole ? failWhole(why) : fail(why);
        position_ += int64_t(count);
        return true;
    }

    void release() override { std::vector<uint8_t>().swap(held_); position_ = 0; }

private:
    std::shared_ptr<SevenZipCursor> cursor_;
    size_t entry_;
    std::string shownMember_;
    std::vector<uint8_t> held_;
};

// A member's bytes, inflated as far as they have been read, kept in pieces
// up to the archive's limit (the pieces read longest ago go first).
class ZipMember : public ByteSource {
public:
    ZipMember(const ZipEntry& entry, std::unique_ptr<MemberStream> stream, int64_t keptBytes)
        : name_(entry.name), size_(entry.size), keptBytes_(keptBytes), stream_(std::move(stream)) {}
    ~ZipMember() override {
        // Not needed any more, unless a worker is at it already.
        ahead_.drop();
        ahead_.finish();
        allKept() -= piecesBytes_;
    }
    ZipMember(const ZipMember&) = delete;
    ZipMember& operator=(const ZipMember&) = delete;

    int64_t size() const override { return size_; }
    const std::string& name() const { return name_; }

    // Inflates the whole member on a worker of the run's pool, beside
    // whatever the caller does meanwhile; reads wait for it. A read that
    // comes before any worker has begun (as on a pool of one) drops it.
    void inflateAhead() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (aheadStarted_) return;
        aheadStarted_ = true;
        ahead_.start([this] {
            uint8_t none;
            for (int64_t at = 0; at < size_; at += int64_t(inflateStep))
                if (!read(at, &none, 1)) break;
        });
    }

    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size_ - offset) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty()) return false;
        if (count == 0) return true;
        if (aheadStarted_ && !aheadDropped_ && ahead_.drop()) aheadDropped_ = true;
        const bool inflatingAhead = aheadStarted_ && !aheadDropped_;
        uint8_t* out = static_cast<uint8_t*>(into);
        const int64_t end = offset + int64_t(count);
        for (int64_t piece = offset / int64_t(inflateStep); piece * int64_t(inflateStep) < end; ++piece) {
            auto found = pieces_.find(piece);
            const int64_t start = piece * int64_t(inflateStep);
            const size_t length = size_t(std::min<int64_t>(int64_t(inflateStep), size_ - start));
            // A piece read whole goes straight to the caller (a level read
            // lump by lump, a member of an archive inside this one), not
            // through a copy kept here; unless a worker inflates ahead, for
            // whom each piece is kept, or the stream would start over to give
            // it again and there is room for it.
            if (found == pieces_.end() && !inflatingAhead && start >= offset && start + int64_t(length) <= end &&
                !(stream_->startsOver() && roomFor(int64_t(length)))) {
                if (!reach(start) || !stream_->produce(out + (start - offset), length)) return fail();
                if (start + int64_t(length) == size_) stream_->release();
                continue;
            }
            if (found == pieces_.end()) {
                if (!inflatePiece(piece)) return false;
                found = pieces_.find(piece);
            }
            found->second.used = ++clock_;
            const int64_t from = std::max(offset, start);
            const int64_t to = std::min(end, start + int64_t(found->second.bytes.size()));
            std::memcpy(out + (from - offset), found->second.bytes.data() + (from - start), size_t(to - from));
        }
        return true;
    }

    std::string failure() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

    void dropCache() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pieces of a stream that starts over stay (within the budgets):
        // each would cost inflating the member again up to it, and an
        // archive inside reads its members near its directory again.
        if (!stream_->startsOver()) dropPieces();
        stream_->release();
    }

private:
    bool fail() const {
        failure_ = stream_->why();
        dropPieces();
        stream_->release();
        return false;
    }

    void dropPieces() const {
        pieces_.clear();
        allKept() -= piecesBytes_;
        piecesBytes_ = 0;
    }

    // Whether `length` more bytes fit in this member's share and in what all
    // members keep, without dropping a piece.
    bool roomFor(int64_t length) const {
        return piecesBytes_ + length <= keptBytes_ && allKept() + length <= allKeptBytes;
    }

    // The stream at byte `start`.
    bool reach(int64_t start) const {
        if (!stream_->seekBefore(start)) return false;
        while (stream_->position() < start) {
            if (!stream_->produce(nullptr, size_t(std::min<int64_t>(int64_t(inflateStep), start - stream_->position()))))
                return false;
        }
        return true;
    }

    bool inflatePiece(int64_t piece) const {
        const int64_t start = piece * int64_t(inflateStep);
        const size_t length = size_t(std::min<int64_t>(int64_t(inflateStep), size_ - start));
        if (!reach(start)) return fail();
        Piece made;
        made.bytes.resize(length);
        if (!stream_->produce(made.bytes.data(), length)) return fail();
        // Room for it: the pieces read longest ago go, past this member's
        // share or past what all members keep.
        while (!pieces_.empty() &&
               (piecesBytes_ + int64_t(length) > keptBytes_ || allKept() + int64_t(length) > allKeptBytes)) {
            auto oldest = pieces_.begin();
            for (auto it = pieces_.begin(); it != pieces_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            piecesBytes_ -= int64_t(oldest->second.bytes.size());
            allKept() -= int64_t(oldest->second.bytes.size());
            pieces_.erase(oldest);
        }
        piecesBytes_ += int64_t(length);
        allKept() += int64_t(length);
        pieces_.emplace(piece, std::move(made));
        if (start + int64_t(length) == size_) stream_->release();
        return true;
    }

    struct Piece {
        std::vector<uint8_t> bytes;
        uint64_t used = 0;
    };

    std::string name_;
    mutable Background ahead_;  // dropped by a read that comes first
    int64_t size_;
    int64_t keptBytes_;
    mutable std::mutex mutex_;
    mutable bool aheadStarted_ = false;
    mutable bool aheadDropped_ = false;  // by a read, before any worker began it
    mutable std::unique_ptr<MemberStream> stream_;
    mutable std::map<int64_t, Piece> pieces_;
    mutable int64_t piecesBytes_ = 0;
    mutable uint64_t clock_ = 0;
    mutable std::string failure_;
};

// Reads a ZIP archive's directory a block at a time.
class BlockReader {
public:
    explicit BlockReader(const ByteSource& bytes) : bytes_(bytes) {}
    // `count` bytes at `offset`, valid until the next call; null when they
    // cannot be read.
    const uint8_t* at(int64_t offset, size_t count) {
        if (offset < start_ || offset + int64_t(count) > start_ + int64_t(block_.size())) {
            const int64_t left = bytes_.size() - offset;
            if (offset < 0 || int64_t(count) > left) return nullptr;
            block_.resize(size_t(std::min<int64_t>(left, std::max<int64_t>(int64_t(count), int64_t(archiveReadSize)))));
            if (!bytes_.read(offset, block_.data(), block_.size())) {
                block_.clear();
                return nullptr;
            }
            start_ = offset;
        }
        return block_.data() + (offset - start_);
    }

private:
    const ByteSource& bytes_;
    int64_t start_ = 0;
    std::vector<uint8_t> block_;
};

uint64_t readUint64(const uint8_t* p) { return uint64_t(uint32_t(readInt32(p))) | uint64_t(uint32_t(readInt32(p + 4))) << 32; }
uint32_t readUint32(const uint8_t* p) { return uint32_t(readInt32(p)); }
uint32_t readUint16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

class ZipArchive : public ArchiveTree {
public:
    ZipArchive(std::shared_ptr<const ByteSource> bytes, std::string shown, std::string diskFile, ZipLimits limits,
               bool sevenZip)
        : ArchiveTree(std::move(shown), std::move(diskFile)), bytes_(std::move(bytes)), limits_(limits),
          sevenZip_(sevenZip) {}

    Status readDirectory() { return sevenZip_ ? readSevenZipDirectory() : readZipDirectory(); }

    OpenedFile open(const std::string& name) const override;
    void readAhead(const std::string& name) const override;
    FileListing list(const std::string& suffix) const override;

    const std::shared_ptr<const ByteSource>& bytes() const { return bytes_; }

private:
    Status readZipDirectory();
    Status readSevenZipDirectory();
    // The stream of a ZIP member's bytes from its local header, or the
    // reason it has none.
    std::unique_ptr<MemberStream> zipStream(const ZipEntry& entry, const std::string& shownMember,
                                            std::string& reason) const;

    std::shared_ptr<const ByteSource> bytes_;
    ZipLimits limits_;
    bool sevenZip_;  // a 7z archive
    std::vector<ZipEntry> entries_;  // sorted by name, the first entry of a name first
    // ZIP: where the central directory and its end records lie.
    int64_t directoryStart_ = 0;
    int64_t directoryEnd_ = 0;
    // 7z: the reader its members share.
    std::shared_ptr<SevenZipCursor> cursor_;
    // The member being inflated ahead of its open(); one at a time.
    mutable std::mutex aheadMutex_;
    mutable std::shared_ptr<ZipMember> ahead_;
};

Status ZipArchive::readZipDirectory() {
    // The end record is 22 bytes and a comment of up to 65535.
    constexpr int64_t recordSize = 22, maxComment = 65535;
    const int64_t size = bytes_->size();
    const int64_t tail = std::min(size, recordSize + maxComment);
    std::vector<uint8_t> last(static_cast<size_t>(tail));
    if (!bytes_->read(size - tail, last.data(), last.size())) return Status::invalid(damage("cannot read its end"));
    int64_t record = -1;
    for (int64_t at = tail - recordSize; at >= 0; --at) {
        const uint8_t* r = last.data() + at;
        if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6) continue;
        if (at + recordSize + int64_t(readUint16(r + 20)) != tail) continue;
        record = at;
        break;
    }
    if (record < 0) return Status::invalid(damage("no directory at its end (a truncated file?)"));
    const uint8_t* r = last.data() + record;
    const int64_t recordAt = size - tail + record;
    uint64_t count = readUint16(r + 10);
    uint64_t directorySize = readUint32(r + 12);
    uint64_t directoryOffset = readUint32(r + 16);
    int64_t directoryEnd = recordAt;
    // ZIP64: a locator just before the end record names a record of its own
    // with the wide counts.
    if (record >= 20) {
        const uint8_t* locator = r - 20;
        if (locator[0] == 'P' && locator[1] == 'K' && locator[2] == 6 && locator[3] == 7) {
            const uint64_t at64 = readUint64(locator + 8);
            uint8_t wide[56];
            if (at64 > uint64_t(recordAt - 20) || uint64_t(recordAt - 20) - at64 < sizeof wide ||
                !bytes_->read(int64_t(at64), wide, sizeof wide) || wide[0] != 'P' || wide[1] != 'K' || wide[2] != 6 ||
                wide[3] != 6)
                return Status::invalid(damage("its ZIP64 end record cannot be found"));
            count = readUint64(wide + 32);
            directorySize = readUint64(wide + 40);
            directoryOffset = readUint64(wide + 48);
            directoryEnd = int64_t(at64);
        }
    }
    if (directoryOffset > uint64_t(directoryEnd) || directorySize > uint64_t(directoryEnd) - directoryOffset)
        return Status::invalid(damage("its directory of " + std::to_string(directorySize) + " bytes at offset " +
                                      std::to_string(directoryOffset) + " lies outside the file of " +
                                      std::to_string(size) + " bytes"));
    directoryStart_ = int64_t(directoryOffset);
    directoryEnd_ = size;
    const int64_t end = int64_t(directoryOffset + directorySize);

    constexpr size_t entryHead = 46;
    std::vector<ZipEntry> entries;
    // Room for the entries the directory can hold, within reason: a count
    // may lie.
    entries.reserve(size_t(std::min<uint64_t>({count, directorySize / entryHead, uint64_t(1) << 16})));
    BlockReader reader(*bytes_);
    int64_t at = int64_t(directoryOffset);
    while (entries.size() < count) {
        const uint8_t* e = at + int64_t(entryHead) <= end ? reader.at(at, entryHead) : nullptr;
        if (!e || e[0] != 'P' || e[1] != 'K' || e[2] != 1 || e[3] != 2) break;
        const size_t nameLength = readUint16(e + 28), extraLength = readUint16(e + 30), commentLength = readUint16(e + 32);
        const int64_t next = at + int64_t(entryHead + nameLength + extraLength + commentLength);
        if (next > end) break;
        ZipEntry z;
        const uint32_t madeBy = readUint16(e + 4) >> 8;
        const uint32_t flags = readUint16(e + 8);
        z.method = int(readUint16(e + 10));
        z.crc = readUint32(e + 16);
        uint64_t packed = readUint32(e + 20), inflated = readUint32(e + 24), header = readUint32(e + 42);
        const uint32_t attributes = readUint32(e + 38);
        const uint8_t* variable = reader.at(at + int64_t(entryHead), nameLength + extraLength);
        if (!variable) break;
        z.name.assign(reinterpret_cast<const char*>(variable), nameLength);
        // ZIP64 sizes and offset, those the entry leaves at their widest, in order.
        for (size_t x = 0; x + 4 <= extraLength;) {
            const uint8_t* field = variable + nameLength + x;
            const size_t length = readUint16(field + 2);
            if (x + 4 + length > extraLength) break;
            if (readUint16(field) == 1) {
                size_t used = 0;
                for (uint64_t* value : {&inflated, &packed, &header}) {
                    if (*value != 0xffffffffu || used + 8 > length) continue;
                    *value = readUint64(field + 4 + used);
                    used += 8;
                }
            }
            x += 4 + length;
        }
        z.position = entries.size();
        z.size = inflated > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(inflated);
        z.packedSize = packed > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(packed);
        z.headerOffset = header > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(header);
        z.encrypted = (flags & 1) != 0 || z.method == 99;
        // A folder by its name or its attributes; made on Unix, the file
        // type of its mode (a link is no regular file).
        const uint32_t unixType = madeBy == 3 ? (attributes >> 16) & S_IFMT : 0;
        const bool folder = (!z.name.empty() && z.name.back() == '/') || (unixType == 0 && (attributes & 0x10)) ||
                            unixType == S_IFDIR;
        z.regular = !folder && (unixType == 0 || unixType == S_IFREG);
        z.unsafe = unsafeName(z.name);
        // Folders are named with a trailing '/'; their entries hold nothing.
        if (!z.regular && !z.name.empty() && z.name.back() == '/') z.name.pop_back();
        entries.push_back(std::move(z));
        at = next;
    }
    // A directory whose entries cannot be found is read as holding fewer:
    // the end record's count tells.
    if (entries.size() != count)
        return Status::invalid(damage("its directory lists " + std::to_string(count) + " entries, of which " +
                                      std::to_string(entries.size()) + " can be read"));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    entries_ = std::move(entries);
    // An archive inside a compressed one: what was inflated to reach the
    // directory is not needed until a member is read.
    bytes_->dropCache();
    return Status();
}

Status ZipArchive::readSevenZipDirectory() {
    Reader reader(bytes_, true);
    struct archive_entry* entry = nullptr;
    std::vector<ZipEntry> entries;
    bool opened = reader.open();
    while (opened && reader.next(entry)) {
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
    if (!opened || !reader.ended()) {
        // A header encrypted as a whole reads as nothing but that.
        if (opened && reader.encrypted()) return Status::invalid("archive " + shown_ + " is encrypted: its directory cannot be read");
        return Status::invalid(damage(reader.error()));
    }
    std::vector<SevenZipCursor::Entry> order(entries.size());
    for (const ZipEntry& e : entries) {
        order[e.position].size = std::max<int64_t>(0, e.size);
        order[e.position].keep = e.regular && !e.encrypted && e.unsafe.empty() && e.size >= 0;
    }
    cursor_ = std::make_shared<SevenZipCursor>(bytes_, std::move(order), shown_, limits_);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    entries_ = std::move(entries);
    return Status();
}

std::unique_ptr<MemberStream> ZipArchive::zipStream(const ZipEntry& entry, const std::string& shownMember,
                                                    std::string& reason) const {
    const std::string damaged = damage("member " + shownMember + " ");
    const int64_t size = bytes_->size();
    uint8_t header[30];
    if (entry.headerOffset > size - int64_t(sizeof header) || !bytes_->read(entry.headerOffset, header, sizeof header) ||
        header[0] != 'P' || header[1] != 'K' || header[2] != 3 || header[3] != 4) {
        reason = damage("member " + shownMember + " has no local header at offset " + std::to_string(entry.headerOffset));
        return nullptr;
    }
    const int64_t start = entry.headerOffset + int64_t(sizeof header) + readUint16(header + 26) + readUint16(header + 28);
    const int64_t packed = entry.method == 0 ? std::min(entry.packedSize, entry.size + 1) : entry.packedSize;
    if (start > size || packed > size - start) {
        reason = damage("member " + shownMember + " of " + std::to_string(entry.packedSize) + " bytes at offset " +
                        std::to_string(start) + " lies outside the file of " + std::to_string(size) + " bytes");
        return nullptr;
    }
    // Data that hold the directory make an archive inside that holds this
    // one again (a member that is the archive itself).
    if (start < directoryEnd_ && start + packed > directoryStart_) {
        reason = "archive " + shown_ + ": member " + shownMember +
                 " is refused: it holds the directory of the archive that holds it";
        return nullptr;
    }
    if (entry.method == 0)
        return std::make_unique<StoredStream>(damaged, bytes_, start, packed, entry.size, entry.crc);
    if (entry.method == 8)
        return std::make_unique<LibarchiveZipStream>(damaged, byteRange(bytes_, start, packed), true, start, entry.size,
                                                     entry.crc);
    return std::make_unique<LibarchiveZipStream>(damaged, byteRange(bytes_, entry.headerOffset, size - entry.headerOffset),
                                                 false, start, entry.size, entry.crc);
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
        std::lock_guard<std::mutex> lock(aheadMutex_);
        if (ahead_ && ahead_->name() == name) {
            opened.problem = OpenedFile::Problem::none;
            opened.bytes = std::move(ahead_);
            return opened;
        }
        std::unique_ptr<MemberStream> stream;
        if (sevenZip_) {
            stream = std::make_unique<SevenZipStream>(damage("member " + shownMember + " "), cursor_, entry.position,
                                                      entry.size, shownMember);
        } else {
            stream = zipStream(entry, shownMember, opened.reason);
        }
        if (stream) {
            opened.problem = OpenedFile::Problem::none;
            opened.bytes = std::make_shared<ZipMember>(entry, std::move(stream), limits_.keptBytes);
        }
    }
    return opened;
}

void ZipArchive::readAhead(const std::string& name) const {
    const OpenedFile opened = open(name);
    // A large member is inflated only as far as its reader reads: a level
    // that reads little of a member of a gigabyte costs little memory.
    if (!opened.ok() || opened.bytes->size() > std::min(aheadBytes, limits_.keptBytes)) return;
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
        if (!e.regular || !util::endsWithIgnoringCase(e.name, suffix)) continue;
        listing.names.push_back(e.name);
        // The levels of a batch: a 7z archive's reader keeps them when it
        // passes over them to reach another.
        if (cursor_ && !suffix.empty()) cursor_->want(e.position);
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
