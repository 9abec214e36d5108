/*
 * Turns the events of a run into lines on one stream, standard output until useStandardError()
 * switches it. Messages pass through line(), which makes them printable; the usage text is written
 * as it is. The shape, quiet and listing fields decide which messages appear, so callers set them
 * before reporting. A run closes with ended() or finished(), which flush the stream and return the
 * exit code.
 */
#include "app/report.h"

#include "util/printable.h"

namespace levelray {

void Reporter::useStandardError() {
    // Text still buffered for standard output goes out first, ahead of the lines that follow on
    // standard error.
    std::fflush(stdout);
    out_ = stderr;
}

void Reporter::line(const std::string& text) {
    const std::string shown = util::printableLine(text);
    std::fwrite(shown.data(), 1, shown.size(), out_);
    std::fputc('\n', out_);
    // Standard error is unbuffered; standard output keeps its order with
    // the progress bar, which is flushed mark by mark.
}

int Reporter::ended(const Status& status) { return ended(status, std::string()); }

int Reporter::ended(const Status& status, const std::string& hint) {
    // Usage text skips line(), whose escaping of control bytes would reach its line breaks.
    if (status.code == Status::Code::usage) {
        std::fprintf(out_, "%s\n", status.message.c_str());
    } else if (!status.ok() || !status.message.empty()) {
        line(status.message);
    }
    if (!hint.empty()) line(hint);
    std::fflush(out_);
    return status.exitCode();
}

void Reporter::failed(const Status& status) { line(status.message); }

void Reporter::cameraCount(const std::string& level, size_t count) {
    // Printed even when quiet: a batch gives "3 start", a single level just "3".
    line(shape == RunShape::batch ? std::to_string(count) + " " + level : std::to_string(count));
}

void Reporter::notes(const std::vector<std::string>& lines) {
    if (quiet) return;
    for (const std::string& note : lines) line(note);
}

void Reporter::skipped(const std::string& level) {
    if (!quiet) line(level + " skipped: no intermission camera or player start");
}

void Reporter::pictureStarting(size_t index, size_t total, const std::string& level, const std::string& camera,
                               const std::string& output) {
    if (quiet || shape != RunShape::batch) return;
    // The index counts from zero, so index 0 of 144 shows as "[1/144]".
    line("[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] " + level + " camera " + camera +
         " -> " + output);
}

void Reporter::traceStarted() {
    if (!quiet && shape == RunShape::level) line("Starting tracing scene");
}

std::FILE* Reporter::progressBar() const { return quiet ? nullptr : out_; }

void Reporter::traceStopped(int32_t marks) {
    // 13 marks leave a remainder of 3 and get a line break; 0 or 20 marks get none.
    if (!quiet && marks % 10 != 0) std::fputc('\n', out_);
}

void Reporter::traceComplete() {
    if (!quiet && shape == RunShape::level) line("Trace complete");
}

int Reporter::finished(const RunCounts& counts, const std::vector<LevelFailure>& failures) {
    if (shape == RunShape::batch && !listing) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char time[64];
        std::snprintf(time, sizeof time, " in %.1f s", seconds);
        line("Rendered " + std::to_string(counts.pictures) + " pictures of " + std::to_string(counts.levels) +
             " levels (" + std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.failed) +
             " failed)" + time);
        for (const LevelFailure& failure : failures) line("Failed: " + failure.level + ": " + failure.message);
    }
    std::fflush(out_);
    // Skipped levels do not count as failures, and a listing returns 1 too when a level failed.
    return counts.failed > 0 ? 1 : 0;
}

}  // namespace levelray
