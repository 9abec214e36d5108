#include "app/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/options.h"
#include "app/run_plan.h"
#include "app/run_records.h"
#include "image/output_file.h"
#include "files/game_files.h"
#include "level/light_lumps.h"

namespace levelray {

namespace fs = std::filesystem;

namespace {

// False when stat fails, as for a missing file; key is then left unchanged.
bool identify(const std::string& path, std::pair<dev_t, ino_t>& key) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::pair<dev_t, ino_t> first, second;
    return identify(a, first) && identify(b, second) && first == second;
}

const char* const inputFile = "it is the input file ";
const char* const archiveOfInput = "it is the archive of the input ";
const char* const colourFileOfInput = "it is the colour file of the input ";
const char* const gameArchive = "it is the game archive ";
const char* const modelFile = "it is the model file ";

Status refused(const std::string& output, const char* what, const std::string& shown) {
    return writeFailure(output, what + shown);
}

}  // namespace

void RunInputs::addLevel(const FileRef& level) {
    // Without a tree there is no file on disk to record.
    if (!level.tree) return;
    const std::string source = level.diskFile();
    std::pair<dev_t, ino_t> key;
    // emplace keeps the first entry for a file, so one reached twice is still described as it was
    // at first.
    if (identify(source, key)) files_.emplace(key, Input{level.inArchive() ? archiveOfInput : inputFile, level.shown});
    // In an archive, the archive's entry covers the colour file.
    if (!level.inArchive() && identify(litPathOf(source), key))
        files_.emplace(key, Input{colourFileOfInput, level.shown});
}

void RunInputs::add(const std::string& path, const char* what, const std::string& shown) {
    std::pair<dev_t, ino_t> key;
    if (identify(path, key)) files_.emplace(key, Input{what, shown});
}

void RunInputs::addGame(const GameFiles& game) {
    for (const std::shared_ptr<const FileTree>& place : game.places()) {
        // An archive is one file on disk, so a single entry covers every model in it; a plain
        // folder needs an entry for each model file.
        if (place->isArchive()) {
            const std::string archive = place->diskFile(std::string());
            add(archive, gameArchive, archive);
            continue;
        }
        for (const char* suffix : {".mdl", ".spr"}) {
            for (const std::string& name : place->list(suffix).names)
                add(place->diskFile(name), modelFile, place->shownName(name));
        }
    }
}

// Compares the output with the given level directly, so that level need not have been added, then
// with everything recorded.
Status RunInputs::check(const std::string& output, const FileRef& level) const {
    if (level.tree) {
        const std::string source = level.diskFile();
        if (sameFile(source, output)) return refused(output, level.inArchive() ? archiveOfInput : inputFile, level.shown);
        // Refused in any lighting: only the load would tell whether it is read.
        if (!level.inArchive() && sameFile(litPathOf(source), output))
            return refused(output, colourFileOfInput, level.shown);
    }
    std::pair<dev_t, ino_t> key;
    // An output that does not exist yet cannot be one of the inputs.
    if (!identify(output, key)) return Status();
    const auto found = files_.find(key);
    return found == files_.end() ? Status() : refused(output, found->second.what, found->second.shown);
}

// Works from an open descriptor, for an output that has no path of its own to compare.
bool RunInputs::holdsDescriptor(int fd) const {
    struct stat st;
    return ::fstat(fd, &st) == 0 && files_.count({st.st_dev, st.st_ino}) > 0;
}

namespace {

// The folders' links resolved, so "x/../p" is p only where x is no link.
std::string pathKey(const std::string& output) {
    std::error_code code;
    const fs::path absolute = fs::absolute(output, code);
    if (code) return fs::path(output).lexically_normal().string();
    // weakly_canonical accepts a path whose last parts do not exist, so a picture still to be
    // written gets a key too. If it fails, the absolute path is tidied as text alone.
    const fs::path resolved = fs::weakly_canonical(absolute, code);
    return (code ? absolute.lexically_normal() : resolved).string();
}

}  // namespace

// The path is tried first and needs no file on disk; the inode then catches another name for the
// same file, such as a hard link. An empty result means no writer is known.
std::string WrittenPictures::writerOf(const std::string& output) const {
    const auto byPath = byPath_.find(pathKey(output));
    if (byPath != byPath_.end()) return byPath->second;
    std::pair<dev_t, ino_t> key;
    if (!identify(output, key)) return std::string();
    const auto byFile = byFile_.find(key);
    return byFile == byFile_.end() ? std::string() : byFile->second;
}

void WrittenPictures::add(const std::string& output, const std::string& writer) {
    struct stat st;
    // Call this once the picture is in place, since a missing file is not recorded. Descriptors,
    // devices and pipes are left out, so several pictures may go to one of them.
    if (namesDescriptor(output) || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    byPath_.emplace(pathKey(output), writer);
    byFile_.emplace(std::make_pair(st.st_dev, st.st_ino), writer);
}

namespace {

// Stands for {camera} while a picture's name is made: no level's or
// folder's name holds it.
const std::string cameraMark = "\x01" "camera" "\x01";

// Whether `path` is `pattern` with one camera name ("0", "12", "overview")
// in place of every cameraMark; the name found goes to `camera`.
bool matchesPattern(const std::string& path, const std::string& pattern, std::string& camera) {
    const size_t first = pattern.find(cameraMark);
    if (first == std::string::npos) {
        camera.clear();
        return path == pattern;
    }
    if (path.compare(0, first, pattern, 0, first) != 0) return false;
    std::vector<std::string> names;
    if (path.compare(first, 8, "overview") == 0) names.push_back("overview");
    for (size_t end = first; end < path.size() && std::isdigit((unsigned char)path[end]); ++end)
        names.push_back(path.substr(first, end + 1 - first));
    for (const std::string& name : names) {
        std::string made = pattern;
        for (size_t at = made.find(cameraMark); at != std::string::npos; at = made.find(cameraMark, at + name.size()))
            made.replace(at, cameraMark.size(), name);
        if (made == path) {
            camera = name;
            return true;
        }
    }
    return false;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// pathKey, a link that is the last part followed first even where what
// it leads to is not there yet (a picture still to be written).
std::string linkedKey(const std::string& path) {
    fs::path p = path;
    std::error_code code;
    for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(p, code)); ++i) {
        const fs::path target = fs::read_symlink(p, code);
        if (code) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return pathKey(p.string());
}

// A record file that a write would replace: not a device, a pipe or a descriptor.
bool replaceable(const std::string& path) {
    if (namesDescriptor(path)) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// What of the run `record` would replace: a picture (its level and camera), or nothing.
Status pictureOfRun(const std::string& record, const Options& options, const RunPlan& plan) {
    const std::string key = linkedKey(record);
    const std::string name = fileNameOf(key);
    std::string camera;
    std::error_code code;
    const bool batch = plan.shape == RunShape::batch;
    for (const PlannedLevel& level : plan.levels) {
        // A level whose name (or, with {path}, whose path) is refused writes nothing.
        const bool byPath = holdsPlaceholder(options.output, pathPlaceholder);
        if (batch && !byPath && level.nameRefused && holdsPlaceholder(options.output, levelPlaceholder)) continue;
        if (batch && byPath && level.pathRefused) continue;
        // In one pass, as the pictures' names are made.
        const std::string output =
            batch ? pictureName(options.output, cameraMark, levelName(level.file.shown), level.path) : options.output;
        // Most names differ in the file's name: the folders are resolved only where it matches.
        if (!matchesPattern(name, fileNameOf(output), camera) && !fs::is_symlink(fs::symlink_status(output, code)))
            continue;
        const std::pair<dev_t, ino_t> none{0, 0};
        std::pair<dev_t, ino_t> a = none, b = none;
        const bool same = matchesPattern(key, linkedKey(output), camera) ||
                          (output.find(cameraMark) == std::string::npos && identify(record, a) &&
                           identify(output, b) && a == b);
        if (!same || !replaceable(output)) continue;
        return writeFailure(record, "it is the picture of " + level.file.shown +
                                        (camera.empty() ? std::string() : " camera " + camera));
    }
    return Status();
}

}  // namespace

Status checkRecordOutputs(const Options& options, const RunPlan& plan) {
    const std::string shard = std::to_string(options.shard.index);
    const std::string manifest =
        options.manifest.empty() ? std::string() : replacePlaceholder(options.manifest, shardPlaceholder, shard);
    const std::string gallery =
        options.gallery.empty() ? std::string() : replacePlaceholder(options.gallery, shardPlaceholder, shard);
    for (const std::string* record : {&manifest, &gallery}) {
        if (record->empty() || !replaceable(*record)) continue;
        const Status spared = pictureOfRun(*record, options, plan);
        if (!spared.ok()) return spared;
    }
    if (!manifest.empty() && !gallery.empty() && replaceable(gallery) &&
        (linkedKey(manifest) == linkedKey(gallery) || sameFile(manifest, gallery)))
        return writeFailure(gallery, "it is the manifest of the run");
    return Status();
}

Status outputFolderWritable(const std::string& output, const std::string& firstLevel, const std::string& firstPath) {
    const size_t slash = output.find_last_of('/');
    if (slash != std::string::npos && output.find('{') < slash) return Status();
    OutputFile trial;
    const std::string path = pictureName(output, "0", firstLevel, firstPath);
    // The trial is of a name no picture has, so that only the folder is
    // tried: a first picture that cannot be written (a directory of its
    // name) fails alone, as any other.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!trial.open(folder + ".levelray-trial-" + std::to_string(::getpid())))
        return openFailure(path, trial.reason());
    trial.abandon();
    return Status();
}

void makePathFolders(const std::string& output, const std::string& camera, const std::string& level,
                     const std::string& path) {
    const size_t at = output.find(pathPlaceholder);
    if (at == std::string::npos) return;
    const std::string before = pictureName(output.substr(0, at), camera, level, path);
    const size_t slash = before.find_last_of('/');
    const std::string base = slash == std::string::npos ? std::string() : before.substr(0, slash + 1);
    struct stat st;
    if (!base.empty() && (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return;
    // The folders of the text from the base to the end of {path}; its last
    // part is a folder only when a '/' follows the placeholder.
    std::string named = before.substr(base.size()) + path;
    const size_t after = at + std::char_traits<char>::length(pathPlaceholder);
    if (!(after < output.size() && output[after] == '/')) {
        const size_t last = named.find_last_of('/');
        named = last == std::string::npos ? std::string() : named.substr(0, last);
    }
    std::string folder = base;
    size_t start = 0;
    while (start < named.size()) {
        size_t end = named.find('/', start);
        if (end == std::string::npos) end = named.size();
        folder += named.substr(start, end - start);
        if (!folder.empty()) ::mkdir(folder.c_str(), 0777);
        folder += '/';
        start = end + 1;
    }
}

// Compares identities, not names, so output redirected into a file is recognised by any path to
// that file; a path that does not exist gives false.
bool isStandardOutput(const std::string& path) {
    struct stat out, named;
    // A character device (a terminal, /dev/null) keeps no bytes that a
    // message could spoil: messages stay on standard output there.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
           out.st_ino == named.st_ino && !S_ISCHR(out.st_mode);
}

Status writeFailure(const std::string& target, const std::string& reason) {
    return Status::failed("Could not write to file: " + target + ": " + reason);
}

std::string missingFolder(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat st;
        if (folder.empty() || folder.back() == '/') continue;
        if (::stat(folder.c_str(), &st) == 0) continue;
        return errno == ENOENT ? folder : std::string();
    }
    return std::string();
}

Status openFailure(const std::string& target, const std::string& reason) {
    const std::string missing = missingFolder(target);
    return writeFailure(target, missing.empty() ? reason : "folder " + missing + " does not exist");
}

Status writeFailure(const OutputFile& out) { return openFailure(out.target(), out.reason()); }

}  // namespace levelray
