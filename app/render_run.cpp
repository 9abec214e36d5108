#include "app/render_run.h"

#include <chrono>
#include <memory>
#include <new>
#include <system_error>

#include "app/progress_display.h"
#include "app/run_files.h"
#include "image/output_file.h"
#include "image/picture_format.h"
#include "sched/render_job.h"
#include "util/threads.h"

namespace levelray {

size_t chooseCamera(int32_t requested, size_t count) {
    const uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(requested));
    const uint64_t last = static_cast<uint64_t>(count) - 1;
    return static_cast<size_t>(index < last ? index : last);
}

bool nearlyBlack(const Image& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    if (count == 0 || image.pixels.size() < count * Image::kBytesPerPixel) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = &image.pixels[i * Image::kBytesPerPixel];
        sum += uint64_t(pixel[0]) + pixel[1] + pixel[2];
    }
    return sum < uint64_t(2) * 3 * count;
}

Status renderPicture(const Scene& scene, const Camera& camera, const Options& options, OutputFile& output,
                     Reporter& report, const std::function<void()>& imageReady,
                     const std::function<void(const Image&)>& written) {
    // Read before the scene may be released.
    const bool ownLight = options.render.lighting == Lighting::traced && scene.baked && !scene.baked->mono.empty();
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
    report.traceStarted();

    ProgressDisplay display(report.progressBar());
    // Ten readings a second are more than a person can follow; the end of
    // the job ends the wait at once. The rows are written on a seat of the
    // run's pool, so that the render's workers and the writer together keep
    // to --threads.
    size_t streamed = 0;
    followProgress(
        display, [&job] { return job.progress(); },
        [&job, &stream, &streamed] {
            const bool ready = job.waitUntilImageReady(std::chrono::milliseconds(10));
            const size_t rows = job.finishedRows();
            if (stream && !ready && rows > streamed) {
                const WorkerPool::Seat seat(WorkerPool::ofRun());
                stream->write(rows);
                streamed = rows;
            }
            return ready;
        });

    // The job may still be freeing its scenes while the picture is written:
    // its destructor waits for it.
    if (job.outOfMemory()) {
        // The job's failure is reported like one on this thread, on a line of its own.
        report.traceStopped(display.shown());
        if (job.threadsFailed()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        throw std::bad_alloc();
    }
    if (imageReady) imageReady();
    report.traceComplete();
    // A level lit only by its compiler's light shows nothing in traced light.
    if (ownLight && nearlyBlack(job.image()))
        report.notes({"The picture is nearly black in traced light; --lighting baked shows the level's own light"});
    const bool whole = stream ? stream->finish() : writePicture(job.image(), output, options.format, options.quality);
    if (whole && output.commit()) {
        if (written) written(job.image());
        return Status();
    }
    output.abandon();
    return writeFailure(output);
}

}  // namespace levelray
