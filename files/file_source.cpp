// Archives may exceed 2 GiB; off_t must be 64 bits wide on every target.
#define _FILE_OFFSET_BITS 64

#include "files/file_source.h"

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <list>
#include <mutex>
#include <utility>

#include "files/pak.h"
#include "files/libarchive_reader.h"
#include "util/ascii.h"
#include "util/printable.h"

namespace levelray {

namespace fs = std::filesystem;

namespace {

// A file on disk. A batch may hold thousands of archives open at once, more
// than a process may have descriptors: only the files read most recently
// keep theirs, the others open again when next read (and refuse to read when
// the path no longer names the same file).
class DiskBytes : public ByteSource {
public:
    // Takes over `fd`, which must be open on the file `st` describes. Size, device and inode are
    // kept as the file's identity, against which reopen() checks the path later.
    DiskBytes(std::string path, int fd, const struct stat& st)
        : path_(std::move(path)), size_(int64_t(st.st_size)), device_(st.st_dev), inode_(st.st_ino) {
        std::lock_guard<std::mutex> lock(mutex());
        attach(fd);
    }
    // The lock is needed here too: another thread's attach() may be closing this very file. Once
    // detached, the object is gone from the shared list, which would otherwise keep a dangling
    // pointer.
    ~DiskBytes() override {
        std::lock_guard<std::mutex> lock(mutex());
        detach();
    }
    DiskBytes(const DiskBytes&) = delete;
    DiskBytes& operator=(const DiskBytes&) = delete;

    int64_t size() const override { return size_; }

    bool read(int64_t offset, void* into, size_t count) const override {
        // Compared by subtraction, since offset + count could overflow. Of 100 bytes, 20 from
        // offset 90 are refused, as 10 remain; none from offset 100 is allowed, none from 101 is
        // not.
        if (offset < 0 || int64_t(count) > size_ - offset) return false;
        // Held until the last byte is read: without it, a file opened by another thread could
        // close this descriptor in the middle of the loop.
        std::lock_guard<std::mutex> lock(mutex());
        if (fd_ < 0 && !reopen()) return false;
        // Moves this file to the front, as the one read most recently. splice moves the list node
        // itself, so place_ stays valid.
        openFiles().splice(openFiles().begin(), openFiles(), place_);
        uint8_t* out = static_cast<uint8_t*>(into);
        // pread may return fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from where it stopped. A result of 0 means the file has become shorter; the read then
        // fails, with `into` perhaps partly written.
        while (count > 0) {
            const ssize_t got = ::pread(fd_, out, count, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += got;
            count -= size_t(got);
        }
        return true;
    }

private:
    // The limit holds for all objects together, since the list is shared by the whole process.
    static constexpr size_t maxOpen = 64;

    // One mutex for all files rather than one each, because attaching one file may close another.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::list<const DiskBytes*>& openFiles() {
        static std::list<const DiskBytes*> files;
        return files;
    }

    // Called with the mutex held.
    void attach(int fd) const {
        fd_ = fd;
        openFiles().push_front(this);
        place_ = openFiles().begin();
        // At most one file goes over the limit at a time, so closing one is enough. It is never
        // this one, which has just gone to the front.
        if (openFiles().size() > maxOpen) openFiles().back()->detach();
    }
    // An object is in the list exactly while fd_ is not negative, and only then is place_ valid;
    // hence the early return and the erase together with the close.
    void detach() const {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
        openFiles().erase(place_);
    }
    // The path may name another file by now. A different device or inode, or a smaller size, is
    // refused; a file that has grown is accepted, and reads stay within the size first recorded.
    bool reopen() const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ || int64_t(st.st_size) < size_) {
            ::close(fd);
            return false;
        }
        attach(fd);
        return true;
    }

    std::string path_;
    int64_t size_;
    dev_t device_;
    ino_t inode_;
    // Mutable because read() is const but may open this file and close another. Both fields change
    // only under the shared mutex.
    mutable int fd_ = -1;
    mutable std::list<const DiskBytes*>::iterator place_;
};

class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size() - offset) return false;
        if (count > 0) std::memcpy(into, bytes_.data() + offset, count);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Holds the caller's pointer without copying or freeing, so the buffer must outlive this object
// and any range made over it. MemoryBytes owns its bytes instead.
class BufferBytes : public ByteSource {
public:
    BufferBytes(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    int64_t size() const override { return int64_t(length_); }
    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size() - offset) return false;
        if (count > 0) std::memcpy(into, bytes_ + offset, count);
        return true;
    }

private:
    const uint8_t* bytes_;
    size_t length_;
};

// Offsets count from the start of the range. For a range of 50 bytes at 1000, a read of 20 at 10
// goes to 1010 of the whole, while 20 at 40 is refused even if the whole goes on. The shared
// pointer keeps the whole alive.
class RangeBytes : public ByteSource {
public:
    RangeBytes(std::shared_ptr<const ByteSource> whole, int64_t offset, int64_t size)
        : whole_(std::move(whole)), offset_(offset), size_(size) {}
    int64_t size() const override { return size_; }
    bool read(int64_t offset, void* into, size_t count) const override {
        if (offset < 0 || int64_t(count) > size_ - offset) return false;
        return whole_->read(offset_ + offset, into, count);
    }

private:
    std::shared_ptr<const ByteSource> whole_;
    int64_t offset_;
    int64_t size_;
};

OpenedFile openDiskFile(const std::string& path) {
    OpenedFile opened;
    struct stat st;
    // Looked at before it is opened, because opening a named pipe for reading would wait for a
    // writer.
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, as later calls may overwrite errno. ENOTDIR counts as missing: a part of
        // the path before the last is a file, so nothing can lie below it.
        const int error = errno;
        opened.problem = error == ENOENT || error == ENOTDIR ? OpenedFile::Problem::missing
                                                             : OpenedFile::Problem::notRegular;
        opened.reason = std::strerror(error);
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.problem = OpenedFile::Problem::notRegular;
        opened.reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        return opened;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        opened.problem = OpenedFile::Problem::cannotOpen;
        opened.reason = std::strerror(errno);
        return opened;
    }
    // What was opened counts, should the path have changed since.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        opened.problem = OpenedFile::Problem::notRegular;
        opened.reason = "Not a regular file";
        return opened;
    }
    opened.problem = OpenedFile::Problem::none;
    // The descriptor passes to DiskBytes here, together with the fstat result, which describes the
    // opened file and not what the path named earlier.
    opened.bytes = std::make_shared<DiskBytes>(path, fd, st);
    return opened;
}

// An empty root leaves the name as it is. pathsOnDisk() relies on this to open whole paths,
// absolute ones too.
std::string joinPath(const std::string& root, const std::string& name) {
    if (root.empty()) return name;
    return root.back() == '/' ? root + name : root + "/" + name;
}

}  // namespace

ArchiveTree::ArchiveTree(std::string shown, std::string diskFile)
    : shown_(std::move(shown)), diskFile_(std::move(diskFile)) {}

// Names inside an archive may hold any bytes, so they are escaped into one printable line before
// they reach a message.
std::string ArchiveTree::shownName(const std::string& name) const {
    return shown_ + "/" + util::printableLine(name, util::Utf8::escaped);
}

// The name is ignored: whatever the member, the file on disk is the archive that holds it.
std::string ArchiveTree::diskFile(const std::string&) const { return diskFile_; }

std::string ArchiveTree::damage(const std::string& what) const { return "archive " + shown_ + " is damaged: " + what; }

namespace {

class FolderTree : public FileTree {
public:
    FolderTree(std::string root, std::string shownRoot, bool escapeNames)
        : root_(std::move(root)), shownRoot_(std::move(shownRoot)), escapeNames_(escapeNames) {}

    OpenedFile open(const std::string& name) const override { return openDiskFile(joinPath(root_, name)); }

    // All or nothing: when the walk breaks off with an error, the names found so far are dropped
    // and the status tells the reason. An empty suffix lists all regular files.
    FileListing list(const std::string& suffix) const override {
        FileListing listing;
        std::error_code code;
        const std::string root = root_.empty() ? std::string(".") : root_;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, code);
        for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
            // Has a code of its own, so that one entry that cannot be examined is passed over and
            // does not end the walk through `code`.
            std::error_code fileCode;
            if (!it->is_regular_file(fileCode)) continue;
            // The path below the root, as the walk spells it.
            std::string name = it->path().string().substr(root.size());
            // With the root ".", "./maps/a.bsp" is cut to "/maps/a.bsp" and loses its slash here;
            // with the root "maps/", "maps/a.bsp" is already cut to "a.bsp".
            if (root.back() != '/' && !name.empty() && name[0] == '/') name.erase(0, 1);
            if (util::endsWithIgnoringCase(name, suffix)) listing.names.push_back(std::move(name));
        }
        if (code) {
            listing.status = Status::notFound(code.message());
            listing.names.clear();
            return listing;
        }
        // The walk's order is unspecified; sorting makes the listing repeatable.
        std::sort(listing.names.begin(), listing.names.end());
        return listing;
    }

    std::string shownName(const std::string& name) const override {
        return joinPath(shownRoot_, escapeNames_ ? util::printableLine(name, util::Utf8::escaped) : name);
    }
    std::string diskFile(const std::string& name) const override { return joinPath(root_, name); }
    bool isArchive() const override { return false; }

private:
    std::string root_;
    std::string shownRoot_;
    bool escapeNames_;
};

// An archive that could not be read, standing in a listing for the files it
// would hold: opening anything in it tells the damage.
class DamagedArchive : public ArchiveTree {
public:
    DamagedArchive(std::string reason, std::string shown, std::string diskFile)
        : ArchiveTree(std::move(shown), std::move(diskFile)), reason_(std::move(reason)) {}
    OpenedFile open(const std::string&) const override {
        OpenedFile opened;
        opened.problem = OpenedFile::Problem::damaged;
        opened.reason = reason_;
        return opened;
    }
    FileListing list(const std::string&) const override { return {Status::invalid(reason_), {}}; }

private:
    std::string reason_;
};

// Enough of a file's first bytes to tell every known kind of archive.
constexpr size_t archiveHeadSize = 6;

bool isArchiveHead(const uint8_t* head, size_t length) {
    return isPakHead(head, length) || isZipHead(head, length) || isSevenZipHead(head, length);
}

bool hasArchiveHead(const ByteSource& bytes) {
    uint8_t head[archiveHeadSize];
    // A file shorter than the head is read as far as it goes, and the tests are told the length,
    // so an empty file is no read error.
    const size_t length = size_t(std::min<int64_t>(bytes.size(), int64_t(sizeof head)));
    return bytes.read(0, head, length) && isArchiveHead(head, length);
}

// The member name of `rest`: its path components joined by '/', empty ones dropped.
std::string memberName(const std::string& rest) {
    std::string name;
    size_t start = 0;
    // "maps//a.bsp/" gives "maps/a.bsp". Each round moves start past the slash found, or past the
    // end after the last part, which ends the loop.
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

// A path through a damaged archive: the failure, and a file that names the archive on disk.
ResolvedPath damagedArchive(const Status& status, const std::string& archiveShown, const std::string& diskFile,
                            const std::string& shown) {
    return {status, FileRef{std::make_shared<DamagedArchive>(status.message, archiveShown, diskFile), std::string(),
                            shown}};
}

// `member` inside the archive `tree`, named `archiveShown`; `shown` is the whole path.
ResolvedPath resolveInside(const std::shared_ptr<const FileTree>& tree, const std::string& archiveShown,
                           const std::string& member, const std::string& shown) {
    const FileRef whole{tree, member, shown};
    // A path that stops at the archive is an error, but the reference still goes back with it for
    // naming the file.
    if (member.empty()) return {Status::invalid("path names archive " + archiveShown + " but no member of it"), whole};
    // A member the archive has itself wins over one in an inner archive. Any problem other than
    // missing also ends the search here, so that opening the file tells it.
    if (tree->open(member).problem != OpenedFile::Problem::missing) return {Status(), whole};
    // An archive inside the archive may hold it.
    for (size_t slash = member.find('/'); slash != std::string::npos; slash = member.find('/', slash + 1)) {
        // Tries ever longer beginnings. For "b/c.pak/maps/x.bsp", "b" is no archive; "b/c.pak" may
        // be one, and then "maps/x.bsp" is looked for inside it.
        const std::string part = member.substr(0, slash);
        const OpenedFile inner = tree->open(part);
        if (!inner.ok() || !hasArchiveHead(*inner.bytes)) continue;
        const std::string innerShown = tree->shownName(part);
        const OpenedArchive archive = openArchive(inner.bytes, innerShown, tree->diskFile(part));
        if (!archive.status.ok()) return damagedArchive(archive.status, innerShown, tree->diskFile(part), shown);
        // The first inner archive decides; longer beginnings are not tried after it. The recursion
        // ends because the member's name gets shorter at each step.
        return resolveInside(archive.tree, innerShown, member.substr(slash + 1), shown);
    }
    // Found nowhere, yet no failure: the reference names the member in this archive, and opening
    // it reports it missing.
    return {Status(), whole};
}

// Why a path that is neither a regular file nor inside an archive opens nothing.
std::string cannotOpenReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    return "Not a regular file";
}

}  // namespace

std::shared_ptr<const ByteSource> bytesInMemory(std::vector<uint8_t> bytes) {
    return std::make_shared<MemoryBytes>(std::move(bytes));
}

std::shared_ptr<const ByteSource> bytesOfBuffer(const uint8_t* bytes, size_t length) {
    return std::make_shared<BufferBytes>(bytes, length);
}

std::shared_ptr<const ByteSource> byteRange(std::shared_ptr<const ByteSource> whole, int64_t offset, int64_t size) {
    return std::make_shared<RangeBytes>(std::move(whole), offset, size);
}

// Returns what is wrong with a name that would lead out of its folder, in words for a message, or
// an empty string when it stays below. Both slashes separate parts, on any platform, and "c:maps"
// counts as absolute.
std::string climbingName(const std::string& name) {
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':' && std::isalpha((unsigned char)name[0])))
        return "an absolute path";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Compares the whole part: "maps/../x" is caught, while "a..b" and "..." are ordinary
        // names.
        if (name.compare(start, end - start, "..") == 0) return "a \"..\" part in its name";
        start = end + 1;
    }
    return std::string();
}

bool readAllBytes(const ByteSource& source, std::vector<uint8_t>& bytes) {
    // Read into a local list first, so `bytes` keeps its old content when the read fails. An empty
    // source succeeds without a read.
    std::vector<uint8_t> all(size_t(source.size()));
    if (!all.empty() && !source.read(0, all.data(), all.size())) return false;
    bytes = std::move(all);
    return true;
}

std::shared_ptr<const FileTree> folderTree(const std::string& root, const std::string& shownRoot, bool escapeNames) {
    return std::make_shared<FolderTree>(root, shownRoot, escapeNames);
}

std::shared_ptr<const FileTree> pathsOnDisk() {
    static const std::shared_ptr<const FileTree> tree = folderTree(std::string(), std::string(), false);
    return tree;
}

OpenedArchive openArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                          const std::string& diskFile) {
    uint8_t head[archiveHeadSize];
    const size_t length = size_t(std::min<int64_t>(bytes->size(), int64_t(sizeof head)));
    if (!bytes->read(0, head, length)) return {Status::invalid("archive " + shown + " cannot be read"), nullptr};
    // The first bytes decide, not the name. The three openers get the bytes moved to them, so
    // `bytes` must not be used after one is chosen.
    if (isPakHead(head, length)) return openPakArchive(std::move(bytes), shown, diskFile);
    if (isZipHead(head, length)) return openZipArchive(std::move(bytes), shown, diskFile);
    if (isSevenZipHead(head, length)) return openSevenZipArchive(std::move(bytes), shown, diskFile);
    return OpenedArchive();
}

FileRef fileOnDisk(const std::string& path) { return {pathsOnDisk(), path, path}; }

ResolvedPath resolvePath(const std::string& path) {
    std::error_code code;
    // A path that is itself a regular file is taken as it is, before any part of it is tried as an
    // archive.
    if (fs::is_regular_file(path, code)) return {Status(), fileOnDisk(path)};
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // A leading or doubled slash would give an empty beginning or one already tried.
        if (slash == 0 || path[slash - 1] == '/') continue;
        const std::string prefix = path.substr(0, slash);
        const fs::file_type type = fs::status(prefix, code).type();
        // In "games/pak0.pak/maps/e1m1.bsp" the folder "games" is passed over; "games/pak0.pak" is
        // a regular file and is opened, and "maps/e1m1.bsp" is the member sought in it.
        if (type == fs::file_type::directory) continue;
        // Nothing lies below a missing path or a file that is not an archive.
        if (type != fs::file_type::regular) break;
        const OpenedFile file = openDiskFile(prefix);
        if (!file.ok()) return {Status::notFound(file.reason), {}};
        const OpenedArchive archive = openArchive(file.bytes, prefix, prefix);
        // The code notFound marks a file that is no archive. Leaving the loop gives the system's
        // own reason for the whole path, whereas a damaged archive is reported as such.
        if (archive.status.code == Status::Code::notFound) break;
        if (!archive.status.ok()) return damagedArchive(archive.status, prefix, prefix, path);
        return resolveInside(archive.tree, prefix, memberName(path.substr(slash + 1)), path);
    }
    return {Status::notFound(cannotOpenReason(path)), {}};
}

PathKind pathKind(const std::string& path) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (fs::is_directory(status)) return PathKind::folder;
    // A damaged archive is still an archive: its listing names the fault.
    if (fs::is_regular_file(status)) {
        const OpenedFile file = openDiskFile(path);
        if (file.ok() && hasArchiveHead(*file.bytes)) return PathKind::archive;
    }
    // Also the answer for a path that is missing or cannot be opened; listFiles() then opens it
    // and reports the reason.
    return PathKind::file;
}

namespace {

// Files whose names say they may be archives, looked into when a folder or
// an archive is listed; their first bytes decide. Archives inside archives
// go this deep at most (an archive may hold a copy of itself).
bool mayBeArchive(const std::string& name) {
    return util::endsWithIgnoringCase(name, ".pak") || util::endsWithIgnoringCase(name, ".pk3") ||
           util::endsWithIgnoringCase(name, ".zip") || util::endsWithIgnoringCase(name, ".7z");
}
constexpr int maxNesting = 4;

// What a listing has found, and what archives inside archives have cost it.
struct Found {
    // Each file goes with its key, the path below the listed folder or archive, by which the whole
    // list is sorted at the end.
    std::vector<std::pair<std::string, FileRef>> files;
    // The two totals below run over the whole listing, not over each archive, so many small
    // archives meet the same limits as one large one.
    ListLimits limits;
    size_t nestedEntries = 0;
    int64_t nestedBytes = 0;
    bool stopped = false;  // the entries of archives inside archives ran out

    // A failed entry under `key`, whose opening tells `reason`.
    void failed(const std::string& key, const FileRef& file, const std::string& reason) {
        // The empty member name does not matter: a DamagedArchive answers any name with the
        // reason.
        files.emplace_back(key, FileRef{std::make_shared<DamagedArchive>(reason, file.shown, file.diskFile()),
                                        std::string(), file.shown});
    }
};

void listArchive(const std::shared_ptr<const FileTree>& archive, const std::string& key, const std::string& suffix,
                 int depth, bool nested, Found& found);

// File `name` of `tree`, listed under `key`: an archive by its first bytes
// stands for the files it holds; a damaged one stays one entry, whose
// opening tells the damage, and so does a member named like an archive that
// its archive refuses. `level`: the name ends in the suffix.
void listFile(const std::shared_ptr<const FileTree>& tree, const std::string& name, const std::string& key,
              const std::string& suffix, bool level, int depth, Found& found) {
    // Once set, this ends the listing for later files of the folder as well, not just for the
    // archive that ran out.
    if (found.stopped) return;
    FileRef file{tree, name, tree->shownName(name)};
    // In a folder, a file with the wanted suffix is opened too, as it may be an archive under that
    // name. Inside an archive the name alone decides, because opening a member may mean unpacking
    // it.
    const bool candidate = (level && !tree->isArchive()) || mayBeArchive(name);
    const OpenedFile opened = candidate ? file.open() : OpenedFile();
    if (candidate && !level && opened.problem == OpenedFile::Problem::damaged && tree->isArchive()) {
        found.failed(key, file, opened.reason);
        return;
    }
    // Files in a folder have depth 0 and members of an archive there depth 1, so at most four
    // archives are opened one inside another. What is not looked into stays as a plain file if it
    // has the suffix and is dropped otherwise.
    if (!candidate || !opened.ok() || !hasArchiveHead(*opened.bytes) || depth >= maxNesting) {
        if (level) found.files.emplace_back(key, std::move(file));
        return;
    }
    // An archive inside an archive: it and what it holds are counted.
    const bool nested = tree->isArchive();
    if (nested) {
        const int64_t size = opened.bytes->size();
        // Compared with what is left, which avoids an overflowing sum: with 70 of 100 bytes used,
        // an archive of 40 is refused. The listing goes on, as a smaller one may still fit.
        if (size > found.limits.nestedBytes - found.nestedBytes) {
            found.failed(key, file, "archive " + file.shown +
                                        " is not looked into: the archives inside archives of this listing come to "
                                        "more than " + std::to_string(found.limits.nestedBytes) + " bytes");
            return;
        }
        found.nestedBytes += size;
        // The archive itself counts as one entry, so archives that hold nothing wanted use up the
        // limit too.
        if (++found.nestedEntries > found.limits.nestedEntries) {
            found.failed(key, file, "archive " + file.shown + " is not looked into: the listing stops at " +
                                        std::to_string(found.limits.nestedEntries) +
                                        " entries from archives inside archives");
            found.stopped = true;
            return;
        }
    }
    const OpenedArchive archive = openArchive(opened.bytes, file.shown, file.diskFile());
    if (!archive.status.ok()) {
        found.failed(key, file, archive.status.message);
        return;
    }
    listArchive(archive.tree, key, suffix, depth + 1, nested, found);
}

void listArchive(const std::shared_ptr<const FileTree>& archive, const std::string& key, const std::string& suffix,
                 int depth, bool nested, Found& found) {
    // Members ending in the suffix are taken as they are named: looking at
    // each one's first bytes would inflate a part of every level.
    for (const std::string& member : archive->list(suffix).names) {
        // Members of an archive lying directly on disk are not counted. The one that goes over the
        // limit becomes a failed entry, so the listing shows where it stopped.
        if (nested && ++found.nestedEntries > found.limits.nestedEntries) {
            const FileRef file{archive, member, archive->shownName(member)};
            found.failed(key + "/" + member, file,
                         file.shown + " is not listed: the listing stops at " +
                             std::to_string(found.limits.nestedEntries) + " entries from archives inside archives");
            found.stopped = true;
            return;
        }
        found.files.emplace_back(key + "/" + member, FileRef{archive, member, archive->shownName(member)});
    }
    // A second pass over all names finds the inner archives. Those ending in the suffix were taken
    // by the first pass and would be listed twice.
    for (const std::string& member : archive->list(std::string()).names) {
        if (found.stopped) return;
        if (mayBeArchive(member) && !util::endsWithIgnoringCase(member, suffix))
            listFile(archive, member, key + "/" + member, suffix, false, depth, found);
    }
}

}  // namespace

FileRefListing listFiles(const std::string& path, const std::string& suffix, const ListLimits& limits) {
    FileRefListing listing;
    Found found;
    found.limits = limits;
    if (pathKind(path) != PathKind::folder) {
        const OpenedFile file = openDiskFile(path);
        if (!file.ok()) {
            listing.status = Status::notFound(file.reason);
            return listing;
        }
        const OpenedArchive archive = openArchive(file.bytes, path, path);
        if (!archive.status.ok()) {
            // Here a file of no known kind is an error, because the caller asked to list it; the
            // plain notFound would read as if the path did not exist.
            listing.status = archive.status.code == Status::Code::notFound
                                 ? Status::invalid("not a folder or an archive")
                                 : archive.status;
            return listing;
        }
        const FileListing names = archive.tree->list(suffix);
        if (!names.status.ok()) {
            listing.status = names.status;
            return listing;
        }
        // Depth 1 puts the members where those of an archive in a folder would be. The archive is
        // on disk, so its own members are not counted against the limits.
        listArchive(archive.tree, std::string(), suffix, 1, false, found);
    } else {
        const std::shared_ptr<const FileTree> folder = folderTree(path, path);
        // Asks for all names, since archives with other endings must be found as well; the loop
        // below picks by suffix or archive name.
        const FileListing names = folder->list(std::string());
        if (!names.status.ok()) {
            listing.status = names.status;
            return listing;
        }
        for (const std::string& name : names.names) {
            const bool level = util::endsWithIgnoringCase(name, suffix);
            if (!level && !mayBeArchive(name)) continue;
            // An archive of the folder whose listing runs out of memory is
            // one failed entry, what it had listed let go: the folder's
            // other files are listed still.
            const size_t before = found.files.size();
            // The totals are put back with the entries, or an archive that was let go would still
            // use up the limits of those after it.
            const size_t nestedEntries = found.nestedEntries;
            const int64_t nestedBytes = found.nestedBytes;
            const bool stopped = found.stopped;
            try {
                listFile(folder, name, name, suffix, level, 0, found);
            } catch (const std::bad_alloc&) {
                // Erased before the failed entry is made, as this frees the strings and references
                // that entry needs room for.
                found.files.erase(found.files.begin() + std::ptrdiff_t(before), found.files.end());
                found.nestedEntries = nestedEntries;
                found.nestedBytes = nestedBytes;
                found.stopped = stopped;
                const FileRef file{folder, name, folder->shownName(name)};
                found.failed(name, file, "archive " + file.shown + " is not looked into: not enough memory to list it");
            }
        }
    }
    // Sorted by the path of each file, an archive's files under its own.
    std::stable_sort(found.files.begin(), found.files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The keys have done their work in the sort; the caller gets the references alone.
    for (auto& entry : found.files) listing.files.push_back(std::move(entry.second));
    return listing;
}

}  // namespace levelray
