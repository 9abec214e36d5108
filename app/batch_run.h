#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace levelray {

// One level of a batch: a file, or a member of a PAK archive.
struct BatchLevel {
    std::string path;     // as shown: the file, or "<archive>/<member>", names found in the folder or archive escaped
    std::string archive;  // empty for a file
    std::string member;
    std::string file;     // a file found in a folder, as named on disk; empty: `path` itself
    // An earlier level of the whole list has the same {level} name, or the
    // name is empty, "." or "..": its pictures fail. Known from the list
    // alone, so every shard of a run agrees with the whole run.
    bool nameRefused = false;
};

struct BatchList {
    Status status;
    std::vector<BatchLevel> levels;
};

enum class InputKind { level, folder, archive };

// A folder, a PAK archive, or anything else (a level file or an archive member).
InputKind inputKind(const std::string& input);

// The levels of a folder (every .bsp file below it, in sorted path order) or
// of an archive (every .bsp member, in sorted name order), each name that
// cannot be a picture's {level} marked.
BatchList listBatch(const std::string& input, InputKind kind);

// The levels of shard `index` of `count`: positions i with i mod count = index - 1.
std::vector<BatchLevel> shardOf(const std::vector<BatchLevel>& levels, int32_t index, int32_t count);

// The level's name for {level}: its file name without folder and extension.
std::string levelName(const std::string& path);

// Loads, renders (or lists) and releases each level in turn; returns the exit code.
int runBatch(const std::vector<BatchLevel>& levels, const Options& options);

}  // namespace levelray
