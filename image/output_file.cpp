#include "image/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace levelray {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files open now, for the signal handler: it may only read
// these slots and call unlink.
constexpr int temporarySlots = 64;
std::atomic<char*> temporaryFiles[temporarySlots];

void registerTemporary(const std::string& path) {
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (std::atomic<char*>& slot : temporaryFiles) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    delete[] copy;  // all slots taken: this one is not cleaned up on a signal
}

void unregisterTemporary(const std::string& path) {
    for (std::atomic<char*>& slot : temporaryFiles) {
        char* held = slot.load();
        if (held && path == held && slot.compare_exchange_strong(held, nullptr)) {
            delete[] held;
            return;
        }
    }
}

// Every signal that ends the process by default and may be caught: a closed
// pipe on standard output and a CPU-time limit included.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// Holds those signals off on the calling thread while it lives: a signal
// between the creation of a temporary file and its registration would leave
// the file behind. One that came meanwhile is handled at the end.
class HoldCleanupSignals {
public:
    HoldCleanupSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanupSignals) sigaddset(&set, signal);
        held_ = ::pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
    }
    ~HoldCleanupSignals() {
        if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HoldCleanupSignals(const HoldCleanupSignals&) = delete;
    HoldCleanupSignals& operator=(const HoldCleanupSignals&) = delete;

private:
    sigset_t previous_;
    bool held_ = false;
};

extern "C" void removeTemporariesAndRaise(int signal) {
    for (std::atomic<char*>& slot : temporaryFiles) {
        const char* path = slot.load();
        if (path) ::unlink(path);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool namesDescriptor(const std::string& path) {
    auto startsWith = [&](const char* prefix) { return path.compare(0, std::strlen(prefix), prefix) == 0; };
    if (path == "/dev/stdout" || path == "/dev/stderr" || startsWith("/dev/fd/") || startsWith("/proc/self/fd/"))
        return true;
    if (!startsWith("/proc/")) return false;
    size_t i = 6;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
    return i > 6 && path.compare(i, 4, "/fd/") == 0;
}

void removeTemporaryFilesOnSignal() {
    for (const int signal : kCleanupSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndRaise;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

namespace {

// The kernel's protection of links in shared folders (fs.protected_symlinks):
// in a sticky world-writable folder such as /tmp a link is followed only
// when it belongs to the folder's owner or to the user following it, so
// that another user cannot plant a link there that sends our picture over
// one of the running user's files.
bool mayFollow(const std::filesystem::path& link) {
    struct stat linkStat, folderStat;
    if (::lstat(link.c_str(), &linkStat) != 0) return true;  // gone: nothing is followed
    const std::filesystem::path parent = link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
    if (::stat(parent.c_str(), &folderStat) != 0) return true;
    const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
    return !shared || linkStat.st_uid == folderStat.st_uid || linkStat.st_uid == ::geteuid();
}

}  // namespace

std::string followLinks(const std::string& path, std::string& refusedLink) {
    refusedLink.clear();
    std::filesystem::path named(path);
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code code;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(named, code))) break;
        if (!mayFollow(named)) {
            refusedLink = named.string();
            break;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(named, code);
        if (code) break;
        named = next.is_absolute() ? next : named.parent_path() / next;
    }
    return named.string();
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::forgetTemporary() {
    if (temporary_.empty()) return;
    unregisterTemporary(temporary_);
    temporary_.clear();
}

bool OutputFile::failBecause(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

bool OutputFile::fail(int error) {
    reason_ = std::strerror(error != 0 ? error : EIO);
    return false;
}

bool OutputFile::open(const std::string& target) {
    abandon();
    target_ = target;
    renameTo_ = target;
    reason_.clear();
    writeFailed_ = false;
    if (target.empty()) return fail(ENOENT);

    std::string foreignLink;
    const std::string named = followLinks(target, foreignLink);
    if (!foreignLink.empty())
        return failBecause("the link " + foreignLink + " in a sticky world-writable folder belongs to another user");

    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (exists && (!S_ISREG(st.st_mode) || namesDescriptor(target))) {
        // Devices, pipes and open descriptors cannot be replaced by a rename:
        // written as they are.
        file_ = std::fopen(target.c_str(), "wb");
        return file_ ? true : fail(errno);
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) return fail(errno);

    // Through a symlink the file it names is replaced (or created, when it
    // is not there yet), as a write into it would.
    renameTo_ = named;

    // O_EXCL never opens a file that is already there; 0666 lets the umask
    // give the permissions a new file would get, and an existing target's
    // own permissions are kept.
    const std::string pid = std::to_string(::getpid());
    std::string stem = folderOf(renameTo_) + "." + baseName(renameTo_) + ".tmp" + pid;
    const HoldCleanupSignals hold;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + (attempt ? "-" + std::to_string(attempt) : std::string());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // A target name near the longest allowed leaves no room for more.
            if (errno == ENAMETOOLONG && baseName(stem).size() > 32) {
                stem = folderOf(renameTo_) + ".levelray.tmp" + pid;
                --attempt;
                continue;
            }
            return fail(errno);
        }
        if (exists) ::fchmod(fd, st.st_mode & 07777);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            return fail(error);
        }
        temporary_ = candidate;
        unsynced_ = 0;
        registerTemporary(temporary_);
        return true;
    }
    return fail(EEXIST);
}

bool OutputFile::write(const void* data, size_t size) {
    if (!file_) return fail(EBADF);
    if (writeFailed_) return false;
    if (size == 0) return true;
    bool written = std::fwrite(data, 1, size, file_) == size;
    // A file that commit() puts on the disk goes there two megabytes at a time
    // as it is written: a picture written while it is traced then leaves
    // commit() little to wait for.
    if (written && !temporary_.empty() && (unsynced_ += size) >= kSyncEvery) {
        written = std::fflush(file_) == 0 && (::fdatasync(::fileno(file_)) == 0 || errno == EINVAL);
        unsynced_ = 0;
    }
    if (written) return true;
    writeFailed_ = true;
    return fail(errno);
}

bool OutputFile::commit() {
    if (!file_) return fail(EBADF);
    int error = 0;
    if (writeFailed_) {
        abandon();
        return false;  // reason() already names the failed write
    }
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) error = errno ? errno : EIO;
    // The bytes reach the disk before the name does, so that a crash
    // cannot leave a target of the new name with the old or no contents.
    if (error == 0 && !temporary_.empty() && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) error = errno;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    if (error == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), renameTo_.c_str()) != 0) error = errno;
    if (error != 0) {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        forgetTemporary();
        return fail(error);
    }
    forgetTemporary();
    return true;
}

void OutputFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    forgetTemporary();
}

}  // namespace levelray
