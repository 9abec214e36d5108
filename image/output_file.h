#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace levelray {

// True for a path that names one of the process's open descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N):
// written directly whatever it leads to, as a device is, so that
// `-o /dev/stdout > picture.tga` writes into the shell's file.
bool namesDescriptor(const std::string& path);

// The file a write to `path` reaches through its chain of symlinks. A link
// in a sticky world-writable folder that belongs neither to the folder's
// owner nor to the running user is not followed: `refusedLink` names it
// (empty when every link was followed).
std::string followLinks(const std::string& path, std::string& refusedLink);

// A picture file on its way to its target. A regular file, or a path where
// nothing is yet, is written to a temporary file in the target's folder that
// replaces the target only once it is whole, so a failed or abandoned write
// leaves the target as it was. Any other target (a device such as /dev/null,
// a pipe, a path that namesDescriptor()) is written directly.
//
// Open it before the picture is made, so that an unwritable target is found
// at once; write the encoded bytes (or hand stream() to an encoder that
// writes through stdio), then commit() or abandon(). An output destroyed
// before commit() is abandoned.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file, or opens a target that is not a regular
    // file. False, with reason(), when the target cannot be written: a
    // missing or read-only folder, a directory, a file without write access.
    bool open(const std::string& target);
    bool isOpen() const { return file_ != nullptr; }
    // True when the bytes go to a temporary file that commit() renames over
    // the target; false for a target written directly.
    bool replacesTarget() const { return !temporary_.empty(); }

    // The open file, for encoders that write through stdio; null when closed.
    std::FILE* stream() const { return file_; }
    // Appends bytes; false, with reason(), when they cannot be written.
    bool write(const void* data, size_t size);
    // Bytes written between two syncs of a temporary file.
    static constexpr size_t kSyncEvery = size_t(1) << 21;

    // Flushes, syncs and closes the file and renames it over the target.
    // False, with reason(), when a step fails or an earlier write failed:
    // the temporary file is then removed and the target left as it was.
    bool commit();
    // Closes the file and removes the temporary file; the target stays.
    void abandon();

    const std::string& target() const { return target_; }
    // The system's reason for the last failure, e.g. "No space left on device".
    const std::string& reason() const { return reason_; }
    // Records a failure that is not the system's (an encoder gave up); false.
    bool failBecause(std::string reason);

private:
    bool fail(int error);
    void forgetTemporary();

    std::string target_;
    std::string renameTo_;   // the target, its symlinks resolved
    std::string temporary_;  // empty when the target is written directly
    std::FILE* file_ = nullptr;
    std::string reason_;
    bool writeFailed_ = false;
    size_t unsynced_ = 0;
};

// Makes every signal that ends the process by default and may be caught
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU) remove the temporary files of outputs still open before the
// process ends by that signal as it would have; a signal the program already
// handles is left alone. Call once, early.
void removeTemporaryFilesOnSignal();

}  // namespace levelray
