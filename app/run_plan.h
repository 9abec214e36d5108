#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "app/report.h"
#include "files/file_source.h"

namespace levelray {

// One level of a run.
struct PlannedLevel {
    // file.shown: as in messages, names found in a folder or archive
    // escaped. No tree: a path given alone that names no level file; its
    // load says why.
    FileRef file;
    // An earlier level of the whole list has the same {level} name, or the
    // name is empty, "." or "..": its pictures fail. Known from the list
    // alone, so every shard of a run agrees with the whole run.
    bool nameRefused = false;
    // Its position in the whole sorted list, before --shard.
    size_t position = 0;
    // {path}: its path inside the input, extension dropped ("id/start",
    // "copper0.pak/maps/b_batt0"); the file name alone for a level given
    // as a file. Refused when a part of it is ".." or it is empty.
    std::string path;
    bool pathRefused = false;
};

// What a run reads, and how it reads to its user: a level file (or a file
// inside an archive) is one level, a batch of one with --all-cameras; a
// folder or an archive is a batch of its levels, those of the shard.
struct RunPlan {
    RunShape shape = RunShape::level;
    std::vector<PlannedLevel> levels;
};

// Fails when the folder or archive cannot be listed or holds no level.
Status planRun(const Options& options, RunPlan& plan);

// The level's name for {level}: its file name without folder and extension.
std::string levelName(const std::string& path);

// {path} of a level shown as `shown`, found in the folder or archive
// `input`: the part of `shown` below `input`, without empty or "." parts,
// the extension dropped; false when a part is ".." or nothing is left.
bool levelPath(const std::string& input, const std::string& shown, std::string& path);

}  // namespace levelray
