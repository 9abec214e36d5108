#include "app/batch_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "app/progress_display.h"
#include "app/render_run.h"
#include "app/run.h"
#include "app/view.h"
#include "image/image.h"
#include "image/output_file.h"
#include "level/compiler_lights.h"
#include "level/loader.h"
#include "level/text.h"

namespace levelray {

namespace fs = std::filesystem;

namespace {

// Each render's workers are new threads, and glibc gives new threads new
// allocation arenas (up to eight per core), each keeping what was freed in
// it: over a long batch the memory grew to two and a half times that of one
// level (144 levels, 15 threads). Two arenas keep it at one level's, at no
// cost in speed, since the workers allocate little.
void limitAllocationArenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

LoadResult loadBatchLevel(const BatchLevel& level, Scene& scene, const Options& options) {
    LoadOptions load;
    load.colourFile = options.render.lighting == Lighting::baked && !options.cameraList;
    load.textures = !options.cameraList;
    return loadLevel(level.file, scene, load);
}

// Prints the load failure as a single-level run does; false when it failed.
bool reportLoad(const LoadResult& loaded) {
    if (loaded.status.ok()) return true;
    printStatus(loaded.status);
    return false;
}

int listCameras(const std::vector<BatchLevel>& levels, const Options& options) {
    bool failed = false;
    for (const BatchLevel& level : levels) {
        Scene scene;
        if (!reportLoad(loadBatchLevel(level, scene, options))) {
            failed = true;
            continue;
        }
        std::printf("%lu %s\n", static_cast<unsigned long>(scene.cameras.size()), level.file.shown.c_str());
    }
    return failed ? 1 : 0;
}

// When every picture goes to one folder (no placeholder before the last
// '/'), a folder that cannot be written ends the run before any level is
// loaded: a trial output is opened there and abandoned.
Status outputFolderWritable(const std::string& output, const std::string& firstLevel) {
    const size_t slash = output.find_last_of('/');
    if (slash != std::string::npos && output.find('{') < slash) return Status();
    OutputFile trial;
    const std::string path = replacePlaceholder(replacePlaceholder(output, cameraPlaceholder, "0"),
                                                levelPlaceholder, firstLevel);
    // The trial is of a name no picture has, so that only the folder is
    // tried: a first picture that cannot be written (a directory of its
    // name) fails alone, as any other.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!trial.open(folder + ".levelray-trial-" + std::to_string(::getpid())))
        return Status::failed("Could not write to file: " + path + ": " + trial.reason());
    trial.abandon();
    return Status();
}

// The pictures this run wrote, so that a later one to the same file
// (placeholders run together, another spelling, a link) fails instead of
// replacing it, as the later of two same-named levels does.
class WrittenPictures {
public:
    // What wrote `output` earlier in this run; empty when nothing did.
    std::string writerOf(const std::string& output) const {
        const auto byPath = byPath_.find(pathKey(output));
        if (byPath != byPath_.end()) return byPath->second;
        struct stat st;
        if (::stat(output.c_str(), &st) != 0) return std::string();
        const auto byFile = byFile_.find({st.st_dev, st.st_ino});
        return byFile == byFile_.end() ? std::string() : byFile->second;
    }

    // Devices, pipes and descriptors are written directly and replace
    // nothing: not kept.
    void add(const std::string& output, const std::string& writer) {
        struct stat st;
        if (namesDescriptor(output) || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        byPath_.emplace(pathKey(output), writer);
        byFile_.emplace(std::make_pair(st.st_dev, st.st_ino), writer);
    }

private:
    // The folders' links resolved, so "x/../p" is p only where x is no link.
    static std::string pathKey(const std::string& output) {
        std::error_code code;
        const fs::path absolute = fs::absolute(output, code);
        if (code) return fs::path(output).lexically_normal().string();
        const fs::path resolved = fs::weakly_canonical(absolute, code);
        return (code ? absolute.lexically_normal() : resolved).string();
    }

    std::map<std::string, std::string> byPath_;
    std::map<std::pair<dev_t, ino_t>, std::string> byFile_;
};

}  // namespace

namespace {

void markRefusedNames(std::vector<BatchLevel>& levels) {
    std::set<std::string> names;
    for (BatchLevel& level : levels) {
        const std::string name = levelName(level.file.shown);
        level.nameRefused = name.empty() || name == "." || name == ".." || !names.insert(name).second;
    }
}

}  // namespace

BatchList listBatch(const std::string& input) {
    BatchList list;
    FileRefListing listing = listFiles(input, ".bsp");
    if (!listing.status.ok()) {
        const char* what = listing.status.code == Status::Code::notFound ? "Could not open map file: "
                                                                          : "Invalid map file: ";
        list.status = listing.status.within(what + input + ": ");
        return list;
    }
    for (FileRef& file : listing.files) list.levels.push_back({std::move(file), false});
    markRefusedNames(list.levels);
    return list;
}

std::vector<BatchLevel> shardOf(const std::vector<BatchLevel>& levels, int32_t index, int32_t count) {
    std::vector<BatchLevel> shard;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (i % size_t(count) == size_t(index - 1)) shard.push_back(levels[i]);
    }
    return shard;
}

std::string levelName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

int runBatch(const std::vector<BatchLevel>& levels, const Options& options) {
    if (options.cameraList) return listCameras(levels, options);
    if (!levels.empty()) {
        const Status writable = outputFolderWritable(options.output, levelName(levels[0].file.shown));
        if (!writable.ok()) return printStatus(writable);
    }
    limitAllocationArenas();

    const bool quiet = options.quiet;
    int32_t pictures = 0, rendered = 0, skipped = 0, failed = 0;
    const size_t total = levels.size();
    WrittenPictures written;
    for (size_t i = 0; i < total; ++i) {
        const BatchLevel& level = levels[i];
        const std::string name = levelName(level.file.shown);
        const bool namedInOutput = holdsPlaceholder(options.output, levelPlaceholder);
        // Two levels of one name would write the same pictures: the later one fails.
        if (namedInOutput && level.nameRefused) {
            std::printf("Could not write to file: %s: level name \"%s\" is empty or taken by an earlier level\n",
                        replacePlaceholder(options.output, levelPlaceholder, name).c_str(), name.c_str());
            ++failed;
            continue;
        }

        Scene scene;
        const LoadResult loaded = loadBatchLevel(level, scene, options);
        if (!reportLoad(loaded)) {
            ++failed;
            continue;
        }
        if (!loaded.hasViewpoint && !options.view && !options.overview) {
            if (!quiet) std::printf("%s skipped: no intermission camera or player start\n", level.file.shown.c_str());
            ++skipped;
            continue;
        }
        if (options.ambient) {
            scene.lights.ambient = *options.ambient;
            scene.levelLights = withAmbient(scene.levelLights, *options.ambient);
        }
        if (options.render.lighting == Lighting::baked && !quiet)
            for (const std::string& note : loaded.notes) std::printf("%s\n", note.c_str());
        applyViewOptions(scene, options);

        bool levelFailed = false;
        int32_t levelPictures = 0;
        for (const ChosenCamera& chosen : chosenCameras(scene, options, loaded.hasViewpoint || options.view)) {
            const size_t c = chosen.index;
            // The camera first: a level's name is text of the level's source
            // and stays as it is, even when it holds "{camera}".
            const std::string output = replacePlaceholder(
                replacePlaceholder(options.output, cameraPlaceholder, chosen.name), levelPlaceholder, name);
            if (!quiet)
                std::printf("[%zu/%zu] %s camera %s -> %s\n", i + 1, total, level.file.shown.c_str(), chosen.name.c_str(),
                            output.c_str());
            // Opened before the render, so an output that cannot be written
            // costs no render.
            OutputFile file;
            Status allowed = outputSparesInput(level.file, output);
            if (allowed.ok()) {
                const std::string writer = written.writerOf(output);
                if (!writer.empty())
                    allowed = Status::failed("Could not write to file: " + output +
                                             ": already written in this run by " + writer);
            }
            if (!allowed.ok() || !file.open(output)) {
                printStatus(allowed.ok() ? writeFailure(file) : allowed);
                levelFailed = true;
                continue;
            }
            RenderOutput printed;
            printed.announce = false;
            printed.bar = !quiet;
            const Status done = renderPicture(scene, scene.cameras[c], options, file, printed);
            if (done.ok()) {
                ++levelPictures;
                written.add(output, level.file.shown + " camera " + chosen.name);
            } else {
                printStatus(done);
                levelFailed = true;
            }
        }
        pictures += levelPictures;
        if (levelPictures > 0) ++rendered;
        if (levelFailed) ++failed;
    }
    std::printf("Rendered %d pictures of %d levels (%d skipped, %d failed)\n", pictures, rendered, skipped, failed);
    return failed > 0 ? 1 : 0;
}

}  // namespace levelray
