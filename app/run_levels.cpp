#include "app/run_levels.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "app/level_models.h"
#include "app/render_run.h"
#include "app/run_files.h"
#include "app/run_records.h"
#include "app/scene_prep.h"
#include "image/output_file.h"
#include "level/entities.h"
#include "files/game_files.h"
#include "level/loader.h"
#include "util/threads.h"

namespace levelray {

namespace {

// glibc gives each thread of the pool an allocation arena of its own (up to
// eight per core), each keeping what was freed in it: over a long batch the
// memory grew to two and a half times that of one level (144 levels, 15
// threads, when each render started threads of its own). Two arenas keep it at one level's, at no
// cost in speed, since the workers allocate little.
void limitAllocationArenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

class LevelRun {
public:
    LevelRun(const RunPlan& plan, const Options& options, Reporter& report)
        : plan_(plan), options_(options), report_(report), batch_(plan.shape == RunShape::batch) {
        for (const PlannedLevel& level : plan.levels) inputs_.addLevel(level.file);
        // The game folders whose models the levels may draw.
        if (!options.cameraList && !options.noModels && options.render.lighting != Lighting::traced) {
            std::set<std::string> games;
            for (const PlannedLevel& level : plan.levels) {
                const std::string game = !options.game.empty() ? options.game
                                         : level.file.tree     ? gameFolderOf(level.file)
                                                               : std::string();
                if (!game.empty() && games.insert(game).second) inputs_.addGame(models_.gameFiles(game));
            }
        }
    }

    int run() {
        // Messages must not go into a file the run reads or writes.
        if (inputs_.holdsDescriptor(1) || (!options_.cameraList && isStandardOutput(options_.output)))
            report_.useStandardError();
        if (batch_ && !options_.cameraList && !plan_.levels.empty()) {
            const Status writable = outputFolderWritable(options_.output, levelName(plan_.levels[0].file.shown),
                                                         plan_.levels[0].path);
            if (!writable.ok()) return report_.ended(writable);
        }
        if (!options_.cameraList) {
            const Status spared = checkRecordOutputs(options_, plan_);
            if (!spared.ok()) return report_.ended(spared);
            const Status opened = records_.open(options_, inputs_);
            if (!opened.ok()) return report_.ended(opened);
        }
        if (batch_) limitAllocationArenas();
        for (size_t i = 0; i < plan_.levels.size(); ++i) {
            if (!level(i)) ++counts_.failed;
        }
        const std::vector<Status> unwritten = records_.finish(options_);
        for (const Status& failure : unwritten) report_.failed(failure);
        const int code = report_.finished(counts_, failures_);
        return unwritten.empty() && !recordsFailed_ ? code : 1;
    }

private:
    // False when the level failed.
    bool level(size_t index) {
        const PlannedLevel& level = plan_.levels[index];
        const std::string& shown = level.file.shown;
        record_ = PictureRecord();
        record_.levelIndex = level.position;
        record_.level = shown;
        if (level.file.tree && level.file.inArchive()) {
            std::string archive = level.file.tree->shownName(std::string());
            while (!archive.empty() && archive.back() == '/') archive.pop_back();
            record_.archive = archive;
        }
        // Two levels of one name would write the same pictures: the later one
        // fails, unless {path} tells them apart.
        const bool byPath = holdsPlaceholder(options_.output, pathPlaceholder);
        if (!options_.cameraList && batch_ && byPath && level.pathRefused) {
            return refuse(writeFailure(pictureName(options_.output, "{camera}", levelName(shown), level.path),
                                       "level path of " + shown + " does not name a file below the output's folder"));
        }
        if (!options_.cameraList && level.nameRefused && holdsPlaceholder(options_.output, levelPlaceholder) &&
            !byPath) {
            const std::string name = levelName(shown);
            const std::string target = replacePlaceholder(options_.output, levelPlaceholder, name);
            if (!name.empty() && name != "." && name != "..")
                return refuse(writeFailure(target, "level name \"" + name + "\" of " + shown +
                                                       " is taken by an earlier level ({path} in --output keeps both)"));
            // Levels of archives share names ("maps/start.bsp"): the level is named.
            const std::string of = level.file.inArchive() ? " of " + shown : std::string();
            return refuse(
                writeFailure(target, "level name \"" + name + "\"" + of + " is empty or taken by an earlier level"));
        }
        // One picture's output is opened before the load, so that an output
        // that cannot be written fails before any time is spent on it.
        OutputFile single;
        if (!batch_ && !options_.cameraList) {
            const Status opened = openPicture(options_.output, level, single);
            if (!opened.ok()) return refuse(opened);
        }

        Scene scene;
        std::vector<Entity> entities;
        LoadResult loaded;
        if (!load(index, scene, entities, loaded)) return false;
        if (options_.cameraList) {
            report_.cameraCount(shown, scene.cameras.size());
            return true;
        }
        record_.title = worldTitle(entities);
        if (batch_ && !loaded.hasViewpoint && !options_.view && !options_.overview) {
            PictureRecord skipped = record_;
            skipped.outcome = PictureRecord::Outcome::skipped;
            skipped.note = "no intermission camera or player start";
            records_.add(std::move(skipped));
            report_.skipped(shown);
            ++counts_.skipped;
            return true;
        }
        // Only baked light reads the parts the notes leave out.
        if (options_.render.lighting == Lighting::baked) notes(loaded.notes);
        showSceneAt(scene, entities, options_);
        // Read from the level's own faces and lightmaps, before the models
        // bring theirs: the compiler saw neither.
        if (options_.render.lighting == Lighting::full) notes(settleLightSettings(scene, entities, shown, options_));
        notes(addLevelModels(scene, entities, level.file, options_, models_));
        showFullLightAt(scene, entities, options_);
        std::vector<Entity>().swap(entities);
        prepareScene(scene, options_);
        notes(fullLightNotes(scene, options_, shown));
        const bool done = pictures(index, scene, loaded.hasViewpoint || options_.view, single);
        releaseNotes();
        return done;
    }

    // Loads level `index` into `scene`, with its entities; false when it
    // cannot be loaded, the level refused.
    bool load(size_t index, Scene& scene, std::vector<Entity>& entities, LoadResult& loaded) {
        const PlannedLevel& level = plan_.levels[index];
        try {
            LoadOptions load;
            load.colourFile = options_.render.lighting == Lighting::baked && !options_.cameraList;
            load.textures = !options_.cameraList;
            load.entities = &entities;
            loaded = loadLevelFrom(level.file, scene, load);
        } catch (const std::bad_alloc&) {
            return refuse(Status::failed("Not enough memory to load " + level.file.shown));
        }
        // The next level of an archive inflates while this one is rendered.
        if (index + 1 < plan_.levels.size()) plan_.levels[index + 1].file.readAhead();
        if (!loaded.status.ok()) return refuse(loaded.status);
        return true;
    }

    // The pictures of a prepared scene's chosen cameras, `single` the output
    // of a run of one picture; false when one of them failed.
    bool pictures(size_t index, Scene& scene, bool viewpoint, OutputFile& single) {
        const std::vector<ChosenCamera> cameras = chosenCameras(scene, options_, viewpoint);
        // The scene is freed by a worker of the run's pool while the last
        // picture is written (thousands of allocations, a millisecond or
        // more), or here once it is, when the pool has no worker to spare.
        Background release;
        auto releaseScene = [&] { release.start([doomed = std::move(scene)] {}); };
        bool failed = false;
        int32_t pictures = 0;
        for (size_t k = 0; k < cameras.size(); ++k) {
            const bool last = k + 1 == cameras.size();
            if (picture(index, scene, cameras[k], single,
                        last ? std::function<void()>(releaseScene) : std::function<void()>()))
                ++pictures;
            else
                failed = true;
        }
        counts_.pictures += pictures;
        if (pictures > 0) ++counts_.levels;
        return !failed;
    }

    // The picture of one camera, recorded; false when it failed.
    // `imageReady` is the render's (renderPicture): after it the scene is
    // not read.
    bool picture(size_t index, const Scene& scene, const ChosenCamera& camera, OutputFile& single,
                 const std::function<void()>& imageReady) {
        const PlannedLevel& level = plan_.levels[index];
        const std::string& shown = level.file.shown;
        OutputFile named;
        std::string output = options_.output;
        PictureRecord picture = record_;
        picture.camera = camera.name;
        picture.view = scene.cameras[camera.index];
        if (batch_) {
            // In one pass: a level's name and path are text of the level's
            // source and stay as they are, even when they hold "{camera}".
            output = pictureName(options_.output, camera.name, levelName(shown), level.path);
            makePathFolders(options_.output, camera.name, levelName(shown), level.path);
            if (isStandardOutput(output)) report_.useStandardError();
            report_.pictureStarting(index, plan_.levels.size(), shown, camera.name, output);
            releaseNotes();
            // Opened before the render, so an output that cannot be
            // written costs no render.
            const Status opened = openPicture(output, level, named);
            if (!opened.ok()) {
                failed(opened);
                picture.output = output;
                picture.note = opened.message;
                records_.add(std::move(picture));
                return false;
            }
        }
        picture.output = output;
        // The gallery's thumbnail, from the picture in memory.
        const std::string thumbnail = records_.thumbnailPath();
        std::function<void(const Image&)> written;
        if (!thumbnail.empty()) {
            written = [&](const Image& image) {
                if (image.width <= 0 || image.height <= 0) return;
                Status allowed = inputs_.check(thumbnail, level.file);
                const std::string writer = written_.writerOf(thumbnail);
                if (allowed.ok() && !writer.empty())
                    allowed = writeFailure(thumbnail, "already written in this run by " + writer);
                if (allowed.ok()) allowed = writeThumbnail(image, thumbnail);
                if (!allowed.ok()) {
                    report_.failed(allowed);
                    recordsFailed_ = true;
                    return;
                }
                written_.add(thumbnail, "the thumbnail of " + shown + " camera " + camera.name);
                picture.thumbnail = thumbnail;
            };
        }
        const auto start = std::chrono::steady_clock::now();
        const Status done =
            render(scene, scene.cameras[camera.index], batch_ ? named : single, shown, imageReady, written);
        picture.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done.ok()) {
            written_.add(output, shown + " camera " + camera.name);
            picture.outcome = PictureRecord::Outcome::written;
            struct stat st;
            if (::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) picture.bytes = int64_t(st.st_size);
        } else {
            failed(done);
            picture.note = done.message;
        }
        records_.add(std::move(picture));
        return done.ok();
    }

    // A level that gives no picture.
    bool refuse(const Status& status) {
        failed(status);
        PictureRecord failed = record_;
        failed.note = status.message;
        records_.add(std::move(failed));
        return false;
    }

    // A failure of the level under way, listed again at the end of a batch.
    void failed(const Status& status) {
        report_.failed(status);
        if (batch_) failures_.push_back({record_.level, status.message});
    }

    // The notes of the level under way: in a batch after its first
    // picture's line, which names the level they are about.
    void notes(std::vector<std::string> lines) {
        if (!batch_) return report_.notes(lines);
        heldNotes_.insert(heldNotes_.end(), lines.begin(), lines.end());
    }
    void releaseNotes() {
        report_.notes(heldNotes_);
        heldNotes_.clear();
    }

    // The worldspawn's message, the level's title.
    static std::optional<std::string> worldTitle(const std::vector<Entity>& entities) {
        const EntityIndex index(entities);
        if (index.worldspawns().empty()) return std::nullopt;
        const std::string* message = index.worldspawns().front()->keys().find("message");
        return message ? std::optional<std::string>(*message) : std::nullopt;
    }

    // Refuses an output that is an input of the run or a picture it wrote,
    // then opens it.
    Status openPicture(const std::string& output, const PlannedLevel& level, OutputFile& file) {
        Status allowed = inputs_.check(output, level.file);
        if (!allowed.ok()) return allowed;
        const std::string writer = written_.writerOf(output);
        if (!writer.empty())
            return writeFailure(output, "already written in this run by " + writer);
        return file.open(output) ? Status() : writeFailure(file);
    }

    // A picture that cannot get its memory or its threads fails alone.
    Status render(const Scene& scene, const Camera& camera, OutputFile& output, const std::string& shown,
                  const std::function<void()>& imageReady, const std::function<void(const Image&)>& written) {
        const std::string of = batch_ ? " of " + shown : std::string();
        try {
            return renderPicture(scene, camera, options_, output, report_, imageReady, written);
        } catch (const std::bad_alloc&) {
            return Status::failed("Not enough memory for a " + std::to_string(options_.render.width) + " x " +
                                  std::to_string(options_.render.height) + " picture" + of);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::resource_unavailable_try_again) throw;
            const std::string level = batch_ ? " for " + shown : std::string();
            const int32_t threads = options_.render.threads;
            return Status::failed("Could not start " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                                  level + ": " + error.code().message());
        }
    }

    const RunPlan& plan_;
    const Options& options_;
    Reporter& report_;
    const bool batch_;
    RunInputs inputs_;
    WrittenPictures written_;
    ModelLibrary models_;  // the model files of the run, each read once
    RunCounts counts_;
    std::vector<LevelFailure> failures_;
    bool recordsFailed_ = false;  // a thumbnail of the gallery could not be written
    std::vector<std::string> heldNotes_;  // of the level under way
    RunRecords records_;
    PictureRecord record_;  // of the level under way
};

}  // namespace

int runLevels(const RunPlan& plan, const Options& options, Reporter& report) {
    return LevelRun(plan, options, report).run();
}

}  // namespace levelray
