#include "app/run_plan.h"

#include <new>
#include <set>
#include <utility>

namespace levelray {

namespace {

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
        const char* what =
            listing.status.code == Status::Code::notFound ? "Could not open map file: " : "Invalid map file: ";
        return listing.status.within(what + input + ": ");
    }
    if (listing.files.empty()) return Status::notFound("No level found in " + input);
    for (FileRef& file : listing.files) levels.push_back({std::move(file), false, 0});
    markRefusedNames(levels);
    return Status();
}

}  // namespace

Status planRun(const Options& options, RunPlan& plan) {
    plan = RunPlan();
    if (pathKind(options.input) != PathKind::file) {
        const Status named = checkBatchOutput(options);
        if (!named.ok()) return named;
        std::vector<PlannedLevel> all;
        const Status listed = listLevels(options, all);
        if (!listed.ok()) return listed;
        plan.shape = RunShape::batch;
        for (size_t i = 0; i < all.size(); ++i) {
            if (i % size_t(options.shard.count) != size_t(options.shard.index - 1)) continue;
            plan.levels.push_back(all[i]);
            plan.levels.back().position = i;
        }
        return Status();
    }
    const ResolvedPath input = resolvePath(options.input);
    FileRef file = input.status.ok() ? input.file : FileRef{nullptr, options.input, options.input};
    plan.levels.push_back({std::move(file), false, 0});
    // Every camera of one level is a batch of one level.
    if (options.allCameras && !options.cameraList) plan.shape = RunShape::batch;
    return Status();
}

std::string levelName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace levelray
