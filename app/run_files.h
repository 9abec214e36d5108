#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

#include "files/file_source.h"
#include "util/status.h"

namespace levelray {
class GameFiles;
class OutputFile;
struct Options;
struct RunPlan;
}

namespace levelray {

// The files a run reads: each level's own file (or the archive that holds
// it) and the colour file beside it, and where models are drawn the
// archives and model files of the game folders. No picture may replace one
// of them, under any spelling or link, and no message may go into one.
class RunInputs {
public:
    // A level of the run; one that names no file adds nothing.
    void addLevel(const FileRef& level);
    // Every archive of a game's search path, and every model file (.mdl,
    // .spr) of its folders: which of them the levels name is known only
    // once each is loaded.
    void addGame(const GameFiles& game);
    // Refuses an output that is one of the inputs, naming both: "Could not
    // write to file: <output>: it is the input file <level>" (or the archive
    // or the colour file of that level). The files of `level`, the level
    // the picture is of, are named first.
    Status check(const std::string& output, const FileRef& level) const;
    // Whether the open descriptor `fd` is one of the inputs.
    bool holdsDescriptor(int fd) const;

private:
    struct Input {
        const char* what;  // "it is the input file ", ...
        std::string shown;
    };
    void add(const std::string& path, const char* what, const std::string& shown);

    std::map<std::pair<dev_t, ino_t>, Input> files_;
};

// The pictures this run wrote, so that a later one to the same file
// (placeholders run together, another spelling, a link) fails instead of
// replacing it, as the later of two same-named levels does.
class WrittenPictures {
public:
    // What wrote `output` earlier in this run; empty when nothing did.
    std::string writerOf(const std::string& output) const;
    // Devices, pipes and descriptors are written directly and replace
    // nothing: not kept.
    void add(const std::string& output, const std::string& writer);

private:
    std::map<std::string, std::string> byPath_;
    std::map<std::pair<dev_t, ino_t>, std::string> byFile_;
};

// The manifest and the gallery page are written at the end of the run:
// one that names a picture the run may write (any camera of any of its
// levels, under any spelling or link), or the other one, would replace it.
// Refused before anything is loaded: "Could not write to file: <record>:
// it is the picture of <level>" (with " camera <camera>" in a batch), or
// "...: it is the manifest of the run". Devices and descriptors replace
// nothing and are let through.
Status checkRecordOutputs(const Options& options, const RunPlan& plan);

// When every picture goes to one folder (no placeholder before the last
// '/'), a folder that cannot be written ends the run before any level is
// loaded: a trial output is opened there and abandoned.
Status outputFolderWritable(const std::string& output, const std::string& firstLevel, const std::string& firstPath);

// Makes the folders that {path} names in a picture's name, below the folder
// before {path} (which must exist: nothing above it is made). Failures are
// left to the picture's open to report.
void makePathFolders(const std::string& output, const std::string& camera, const std::string& level,
                     const std::string& path);

// Whether `path` names the file that standard output writes to.
bool isStandardOutput(const std::string& path);

// The failure of a write to `target`: "Could not write to file: <target>: <reason>".
Status writeFailure(const std::string& target, const std::string& reason);
// The same for a file that could not be opened or written: the reason is
// the system's, or, when a folder of the path does not exist, "folder
// <folder> does not exist", naming the first such folder.
Status openFailure(const std::string& target, const std::string& reason);
// The same for a write to `out` that failed.
Status writeFailure(const OutputFile& out);
// The first folder of `path` (before its last '/') that does not exist;
// empty when all do (or one cannot be looked at for another reason).
std::string missingFolder(const std::string& path);

}  // namespace levelray
