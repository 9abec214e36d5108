#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "level/file_source.h"

namespace levelray {

// One level of a batch.
struct BatchLevel {
    FileRef file;  // file.shown: as in messages, names found in a folder or archive escaped
    // An earlier level of the whole list has the same {level} name, or the
    // name is empty, "." or "..": its pictures fail. Known from the list
    // alone, so every shard of a run agrees with the whole run.
    bool nameRefused = false;
};

struct BatchList {
    Status status;
    std::vector<BatchLevel> levels;
};

// The levels of a folder (every .bsp file below it, in sorted path order; a
// .bsp file that is an archive stands for its levels) or of an archive
// (every .bsp member, in sorted name order), each name that cannot be a
// picture's {level} marked.
BatchList listBatch(const std::string& input);

// The levels of shard `index` of `count`: positions i with i mod count = index - 1.
std::vector<BatchLevel> shardOf(const std::vector<BatchLevel>& levels, int32_t index, int32_t count);

// The level's name for {level}: its file name without folder and extension.
std::string levelName(const std::string& path);

// Loads, renders (or lists) and releases each level in turn; returns the exit code.
int runBatch(const std::vector<BatchLevel>& levels, const Options& options);

}  // namespace levelray
