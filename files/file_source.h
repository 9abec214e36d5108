#pragma once

// Where the program's input files come from: a folder on disk, or an archive
// (a PAK or ZIP file), which may itself be a file of another archive. Every file is
// named by a FileRef: the folder or archive that holds it and its name there.
//
// A path names a file through the first leading part that is an archive:
// "q/id1/pak0.pak/maps/e1m1.bsp" is member "maps/e1m1.bsp" of the archive
// "q/id1/pak0.pak". Archives are recognised by their first bytes, never by
// their names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace levelray {

// Random access to the bytes of one file, so that a reader takes only the
// parts it needs.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Reads `count` bytes at `offset`; false when they do not lie inside the
    // file or cannot be read.
    virtual bool read(int64_t offset, void* into, size_t count) const = 0;
    // Why a read failed, for sources that can say more than that (a member
    // of a compressed archive whose data are damaged); empty otherwise.
    virtual std::string failure() const { return std::string(); }
    // The reader is done for a while (an archive has read its directory):
    // bytes kept inflated for later reads may go, to be inflated again when
    // read. Nothing for sources that keep nothing.
    virtual void dropCache() const {}
};

// Bytes held in memory (a member inflated from a compressed archive).
std::shared_ptr<const ByteSource> bytesInMemory(std::vector<uint8_t> bytes);
// Bytes the caller keeps alive for as long as the source is used.
std::shared_ptr<const ByteSource> bytesOfBuffer(const uint8_t* bytes, size_t length);
// `size` bytes of `whole` from `offset` on (a member of a PAK file); the
// range must lie inside `whole`.
std::shared_ptr<const ByteSource> byteRange(std::shared_ptr<const ByteSource> whole, int64_t offset, int64_t size);

// Reads all of `source` into `bytes`; false when it cannot be read.
bool readAllBytes(const ByteSource& source, std::vector<uint8_t>& bytes);

// Why a member or file name ('/' or '\\' between its parts) would reach
// outside the folder it is looked up in: "an absolute path" or "a \"..\"
// part in its name"; empty when it stays inside.
std::string climbingName(const std::string& name);

// The outcome of opening one file of a folder or archive.
struct OpenedFile {
    enum class Problem {
        none,
        missing,      // nothing of that name
        notRegular,   // a folder, a device, ...: no file to read
        cannotOpen,   // present, but the system refuses it (permissions, ...)
        damaged,      // the archive holding it is damaged
    };
    Problem problem = Problem::missing;
    // Why, when there is a problem: the system's reason for a file on disk
    // ("No such file or directory"), else a sentence naming the archive
    // ("archive a.pak has no member maps/x.bsp").
    std::string reason;
    std::shared_ptr<const ByteSource> bytes;  // no problem: the file's bytes

    bool ok() const { return problem == Problem::none; }
};

// The files of a folder or an archive.
struct FileListing {
    Status status;  // ok; notFound or invalid with the reason, naming the folder or archive
    std::vector<std::string> names;  // ok: sorted in byte order, each once
};

// A folder or an archive: files by their '/'-separated names inside it.
class FileTree {
public:
    virtual ~FileTree() = default;
    virtual OpenedFile open(const std::string& name) const = 0;
    // The names of every file inside, at any depth, that end in `suffix` in
    // any letter case.
    virtual FileListing list(const std::string& suffix) const = 0;
    // How file `name` inside is shown in messages: names that come from a
    // folder or an archive have their control bytes escaped.
    virtual std::string shownName(const std::string& name) const = 0;
    // The file on disk that holds file `name`: the file itself in a folder,
    // else the outermost archive.
    virtual std::string diskFile(const std::string& name) const = 0;
    virtual bool isArchive() const = 0;
    // File `name` will be opened soon: a member of a compressed archive
    // inflates beside the caller's work, on a worker of the run's pool when
    // one is free. Nothing for the others.
    virtual void readAhead(const std::string& name) const { (void)name; }
};

// An archive: its members are shown after the archive's own name, and all
// of them live in one file on disk.
class ArchiveTree : public FileTree {
public:
    ArchiveTree(std::string shown, std::string diskFile);
    std::string shownName(const std::string& name) const override;
    std::string diskFile(const std::string& name) const override;
    bool isArchive() const override { return true; }

protected:
    // The message of damage `what`, naming the archive.
    std::string damage(const std::string& what) const;

    const std::string shown_;
    const std::string diskFile_;
};

// The folder `root` (empty: names are paths as they are given). Names
// inside are shown after `shownRoot`, escaped when `escapeNames`.
std::shared_ptr<const FileTree> folderTree(const std::string& root, const std::string& shownRoot,
                                           bool escapeNames = true);
// Paths as given, resolved against the working folder, shown as given.
std::shared_ptr<const FileTree> pathsOnDisk();

struct OpenedArchive {
    // ok; notFound without a message: the bytes are no archive of a known
    // kind; invalid: an archive, but damaged (the message names it as shown).
    Status status{Status::Code::notFound, ""};
    std::shared_ptr<const FileTree> tree;
};

// Reads the archive in `bytes` (its directory once, here) when its first
// bytes are those of a known kind. `shown` names it in messages, `diskFile`
// is the file on disk that holds it.
OpenedArchive openArchive(std::shared_ptr<const ByteSource> bytes, const std::string& shown,
                          const std::string& diskFile);

// A file: its folder or archive and its name there.
struct FileRef {
    std::shared_ptr<const FileTree> tree;
    std::string name;
    std::string shown;  // in messages

    OpenedFile open() const { return tree->open(name); }
    std::string diskFile() const { return tree->diskFile(name); }
    bool inArchive() const { return tree->isArchive(); }
    void readAhead() const {
        if (tree) tree->readAhead(name);
    }
    // Another file of the same folder or archive.
    FileRef sibling(const std::string& otherName) const { return {tree, otherName, tree->shownName(otherName)}; }
};

// The file at a path as given on the command line, shown as given.
FileRef fileOnDisk(const std::string& path);

struct ResolvedPath {
    // ok; notFound: nothing at the path (the system's reason, as for a
    // missing file); invalid: an archive on the way is damaged, or the path
    // names an archive but nothing inside it (the message names the archive).
    Status status;
    // ok: the file. invalid: when the failure lies in an archive, a file
    // inside it (for diskFile); else no file (tree empty).
    FileRef file;
};

// The file a path names: the regular file at the path itself, else the file
// inside the first leading part that is an archive (and so on through
// archives inside archives). The file inside need not exist: opening it says
// so. Empty path components are dropped from names inside archives.
ResolvedPath resolvePath(const std::string& path);

// What a path given as input is: a folder, an archive (damaged ones too), or
// anything else (a level file, or a file inside an archive).
enum class PathKind { file, folder, archive };
PathKind pathKind(const std::string& path);

struct FileRefListing {
    Status status;  // ok; else the reason, naming the folder or archive
    std::vector<FileRef> files;
};

// What archives inside archives may cost one listing. Each may hold copies
// of another (or of the archive holding it), so that a small file would
// stand for millions of files; a compressed one is inflated to its end to
// reach its directory.
struct ListLimits {
    // Files and archives found inside archives inside archives; past it the
    // listing stops, with one failed entry that says so.
    size_t nestedEntries = 100000;
    // Bytes of the archives inside archives looked into; each one past it
    // is one failed entry.
    int64_t nestedBytes = int64_t(16) << 30;
};

// The files ending in `suffix` below a folder (any depth, in sorted path
// order) or in an archive (sorted by name). In a folder, such a file that is
// an archive by its first bytes stands for the files it holds that end in
// `suffix`; a damaged one stays one entry, whose opening tells the damage.
// So does a member named like an archive that its archive refuses.
FileRefListing listFiles(const std::string& path, const std::string& suffix,
                         const ListLimits& limits = ListLimits());

}  // namespace levelray
