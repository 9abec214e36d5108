/*
 * Turns the input named by the options into the ordered list of levels that a run loads. A folder
 * or archive is listed whole by listLevels, then cut down to one shard; a single file becomes a
 * list of one. The pictures' names come from levelName and levelPath, and a level whose name or
 * path cannot be used stays in the list with a mark instead of failing the plan.
 */
#include "app/run_plan.h"

#include <new>
#include <set>
#include <utility>

namespace levelray {

namespace {

// The first level in list order keeps a name and later ones are refused: "a/start.bsp" and
// "b/start.bsp" both give "start", so only the second is marked. The tests for unusable names come
// first, so these never enter the set.
void markRefusedNames(std::vector<PlannedLevel>& levels) {
    std::set<std::string> names;
    for (PlannedLevel& level : levels) {
        const std::string name = levelName(level.file.shown);
        level.nameRefused = name.empty() || name == "." || name == ".." || !names.insert(name).second;
    }
}

// The levels of a folder (every .bsp file below it, in sorted path order; a
// .bsp file that is an archive stands for its levels) or of an archive
// (every .bsp member, in sorted name order), each name that cannot be a
// picture's {level} marked.
Status listLevels(const Options& options, std::vector<PlannedLevel>& levels) {
    const std::string& input = options.input;
    FileRefListing listing;
    try {
        listing = listFiles(input, ".bsp");
    } catch (const std::bad_alloc&) {
        // Named as the listing it is: no picture has been started.
        return Status::failed((options.cameraList ? "Not enough memory to list the cameras of "
                                                  : "Not enough memory to list the levels of ") + input);
    }
    if (!listing.status.ok()) {
        // Only notFound reads as a file that could not be opened; any other failure is put down to
        // the content.
        const char* what =
            listing.status.code == Status::Code::notFound ? "Could not open map file: " : "Invalid map file: ";
        return listing.status.within(what + input + ": ");
    }
    if (listing.files.empty()) return Status::notFound("No level found in " + input);
    for (FileRef& file : listing.files) {
        levels.emplace_back();
        levels.back().file = std::move(file);
    }
    markRefusedNames(levels);
    for (PlannedLevel& level : levels) level.pathRefused = !levelPath(input, level.file.shown, level.path);
    return Status();
}

}  // namespace

Status planRun(const Options& options, RunPlan& plan) {
    // Clears what an earlier call left, so a failed plan holds no levels.
    plan = RunPlan();
    if (pathKind(options.input) != PathKind::file) {
        const Status named = checkBatchOutput(options);
        if (!named.ok()) return named;
        std::vector<PlannedLevel> all;
        const Status listed = listLevels(options, all);
        if (!listed.ok()) return listed;
        plan.shape = RunShape::batch;
        for (size_t i = 0; i < all.size(); ++i) {
            // Deals the levels out in turn; index counts from 1 and count must not be 0. With
            // count 3, index 2 keeps positions 1, 4 and 7. A shard beyond the number of levels
            // ends up empty, which still succeeds.
            if (i % size_t(options.shard.count) != size_t(options.shard.index - 1)) continue;
            plan.levels.push_back(all[i]);
            plan.levels.back().position = i;
        }
        return Status();
    }
    const ResolvedPath input = resolvePath(options.input);
    FileRef file = input.status.ok() ? input.file : FileRef{nullptr, options.input, options.input};
    plan.levels.emplace_back();
    plan.levels.back().file = std::move(file);
    plan.levels.back().path = levelName(plan.levels.back().file.shown);
    plan.levels.back().pathRefused = !levelPath(std::string(), plan.levels.back().path, plan.levels.back().path);
    // Every camera of one level is a batch of one level.
    if (options.allCameras && !options.cameraList) plan.shape = RunShape::batch;
    return Status();
}

// With input "maps/" and shown "maps/id/start.bsp", the root becomes "maps", the rest
// "/id/start.bsp", and the result "id/start".
bool levelPath(const std::string& input, const std::string& shown, std::string& path) {
    std::string root = input;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string below = shown;
    // The slash after the root is required so that "maps2/a.bsp" does not count as lying below
    // "maps"; such a path falls back to its file name.
    if (!root.empty() && shown.compare(0, root.size(), root) == 0 &&
        (root.back() == '/' || (shown.size() > root.size() && shown[root.size()] == '/')))
        below = shown.substr(root.size());
    else if (!root.empty())
        below = levelName(shown);
    std::string joined;
    size_t start = 0;
    while (start <= below.size()) {
        size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        const std::string part = below.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        joined += (joined.empty() ? "" : "/") + part;
    }
    const size_t slash = joined.find_last_of('/');
    const size_t dot = joined.find_last_of('.');
    // A dot before the last slash belongs to a folder, as in "copper0.pak/start", and must stay.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) joined.erase(dot);
    // The last part must still name a file.
    const std::string last = joined.substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.empty() || last == "." || last == "..") return false;
    // Set only on success, so a caller may pass one string as both `shown` and `path`, and a
    // refused path keeps its old value.
    path = joined;
    return true;
}

// Drops only the last extension: "maps/a.b.bsp" gives "a.b". A name such as ".bsp" gives an empty
// string, which callers must expect.
std::string levelName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace levelray
