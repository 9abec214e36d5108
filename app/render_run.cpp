#include "app/render_run.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "app/progress_display.h"
#include "app/run.h"
#include "image/output_file.h"
#include "image/picture_format.h"
#include "level/lightmap.h"
#include "level/loader.h"
#include "sched/render_job.h"
#include "util/threads.h"

namespace levelray {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

size_t chooseCamera(int32_t requested, size_t count) {
    const uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(requested));
    const uint64_t last = static_cast<uint64_t>(count) - 1;
    return static_cast<size_t>(index < last ? index : last);
}

Status outputSparesInput(const FileRef& input, const std::string& output) {
    const std::string source = input.diskFile();
    const char* what = nullptr;
    if (sameFile(source, output)) {
        what = input.inArchive() ? "it is the archive of the input " : "it is the input file ";
    } else if (!input.inArchive() && sameFile(litPathOf(source), output)) {
        // Refused in any lighting: only the load would tell whether it is
        // read. In an archive, the archive's check covers it.
        what = "it is the colour file of the input ";
    }
    if (!what) return Status();
    return Status::failed("Could not write to file: " + output + ": " + what + input.shown);
}

Status renderPicture(const Scene& scene, const Camera& camera, const Options& options, OutputFile& output,
                   RenderOutput printed, const std::function<void()>& imageReady) {
    RenderJob job(options.render);
    // A TGA or PNG bound for a file goes out row by row while the rest is
    // traced, in the order of its file, so that little is left to encode,
    // write and sync once the last pixel is done. A device or pipe gets the
    // picture whole after "Trace complete".
    std::unique_ptr<PictureStream> stream;
    if (output.replacesTarget()) stream = streamPicture(job.image(), output, options.format);
    job.traceRowsFromTop(stream && stream->fromTop());
    // Shared, not copied: the job ends (its destructor joins it) before this
    // function returns, and nothing changes the scene meanwhile.
    job.start(std::shared_ptr<const Scene>(&scene, [](const Scene*) {}), camera);
    if (printed.announce) std::printf("Starting tracing scene\n");

    ProgressDisplay display(printed.bar ? stdout : nullptr);
    // Ten readings a second are more than a person can follow; the end of
    // the job ends the wait at once.
    followProgress(
        display, [&job] { return job.progress(); },
        [&job, &stream] {
            const bool ready = job.waitUntilImageReady(std::chrono::milliseconds(10));
            if (stream && !ready) stream->write(job.finishedRows());
            return ready;
        });

    // The job may still be freeing its scenes while the picture is written:
    // its destructor waits for it.
    if (job.outOfMemory()) {
        // The job's failure is reported like one on this thread, on a line of its own.
        if (display.shown() % 10 != 0 && printed.bar) std::printf("\n");
        throw std::bad_alloc();
    }
    if (imageReady) imageReady();
    if (printed.announce) std::printf("Trace complete\n");
    const bool written = stream ? stream->finish() : writePicture(job.image(), output, options.format, options.quality);
    if (written && output.commit()) return Status();
    output.abandon();
    return writeFailure(output);
}

int runRender(Scene& scene, const Options& options, OutputFile& output) {
    // The loader always supplies a camera; an empty list still renders from a
    // default view rather than indexing past the end.
    const Camera fallback = Camera::lookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1));
    const Camera& camera = scene.cameras.empty() ? fallback
                           : options.overview ? scene.cameras.back()
                                              : scene.cameras[chooseCamera(options.camera, scene.cameras.size())];
    RenderOutput printed;
    printed.announce = printed.bar = !options.quiet;
    // The level's scene is freed on a thread of its own while the picture is
    // written: thousands of allocations, a millisecond or more.
    std::thread release;
    JoinAtExit join{release};
    auto releaseScene = [&] {
        try {
            // The thread's copy of the function, and the scene with it, is
            // destroyed on that thread.
            release = std::thread([doomed = std::move(scene)] {});
        } catch (const std::system_error&) {
            // No thread to be had: the scene goes with the caller's.
        }
    };
    return printStatus(renderPicture(scene, camera, options, output, printed, releaseScene));
}

}  // namespace levelray
