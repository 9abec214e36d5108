#include "app/run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "app/run_files.h"
#include "app/run_levels.h"
#include "app/run_plan.h"
#include "image/output_file.h"
#include "util/threads.h"

namespace levelray {

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status checkGameFolder(const std::string& game) {
    if (game.empty()) return Status();
    struct stat st;
    if (::stat(game.c_str(), &st) != 0)
        return Status::notFound("Could not open game folder: " + game + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Status::invalid("Could not open game folder: " + game + ": Not a directory");
    struct stat pak;
    const std::string folder = game.back() == '/' ? game : game + "/";
    if (!isFolder(folder + "progs") && ::stat((folder + "pak0.pak").c_str(), &pak) != 0)
        return Status::invalid("Not a game folder: " + game + " holds neither progs/ nor pak0.pak");
    return Status();
}

int runParsed(const Options& options, Reporter& report) {
    // --threads bounds the workers of every step of the run, not only of the pixels.
    WorkerPool::ofRun().resize(options.render.threads);
    report.quiet = options.quiet;
    report.listing = options.cameraList;
    // Known before the levels are: a picture to standard output, or standard
    // output sent into the file given as input.
    if ((!options.cameraList && isStandardOutput(options.output)) || isStandardOutput(options.input))
        report.useStandardError();
    // A game folder that cannot be one is refused before any work.
    const Status game = checkGameFolder(options.game);
    if (!game.ok()) return report.ended(game);
    if (!options.game.empty() && !options.cameraList && !options.noModels &&
        options.render.lighting == Lighting::traced)
        report.notes({"--game has no effect in traced lighting: models are drawn in baked and full lighting"});
    RunPlan plan;
    const Status planned = planRun(options, plan);
    if (!planned.ok()) return report.ended(planned);
    report.shape = plan.shape;
    return runLevels(plan, options, report);
}

int runProgram(int argc, char** argv) {
    // Past a file-size limit a write then fails with "File too large" and
    // the output is cleaned up, instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // The load and the hierarchies allocate on many threads at once, and a
    // thread's heap grows by a call that stops every other thread's page
    // faults: growing it by 32 MB of address space at a time (pages are
    // only used when touched) takes a few such calls instead of hundreds.
    mallopt(M_TOP_PAD, 32 << 20);
#endif
    removeTemporaryFilesOnSignal();
    Reporter report;
    Options options;
    std::string hint;
    const Status parsed = options.parse(argc, argv, &hint);
    if (!parsed.ok()) {
        // Not even a refused command line writes into a file it names.
        for (int i = 1; i < argc && !report.onStandardError(); ++i) {
            if (argv[i] && isStandardOutput(argv[i])) report.useStandardError();
        }
        return report.ended(parsed, hint);
    }
    // A level or a picture that cannot get its memory fails alone; anywhere
    // else a failed allocation ends the run with this message (the output
    // is abandoned on the way out), never with an abort.
    try {
        return runParsed(options, report);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& error) {
        // A thread that could not be started.
        if (error.code() != std::errc::resource_unavailable_try_again) throw;
    }
    const std::string size = std::to_string(options.render.width) + " x " + std::to_string(options.render.height);
    return report.ended(Status::failed(options.cameraList ? "Not enough memory to list the cameras of " + options.input
                                                          : "Not enough memory for a " + size + " picture"));
}

}  // namespace levelray
