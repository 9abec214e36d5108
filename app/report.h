#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "util/status.h"

namespace levelray {

// How a run reads: one picture of one level, told by its own messages, or
// a batch, with a line before each picture and a closing count.
enum class RunShape { level, batch };

// What a run did, for the closing line of a batch and the exit code.
struct RunCounts {
    int32_t pictures = 0;
    int32_t levels = 0;  // levels with at least one picture
    int32_t skipped = 0;
    int32_t failed = 0;
};

// A failure of a batch, listed again after its closing line.
struct LevelFailure {
    std::string level;  // as shown
    std::string message;
};

// Everything a run tells its user goes through here; nothing else in app/
// prints. Lines go to standard output, or to standard error once the run
// finds that standard output is a file it reads or writes. Each line is made
// printable (util/printable.h), so that text from the command line shows its
// control bytes escaped, as names from files already do.
class Reporter {
public:
    RunShape shape = RunShape::level;
    // Only failures and the closing line.
    bool quiet = false;
    // Camera counts in place of pictures: no closing line.
    bool listing = false;

    // From now on, standard error.
    void useStandardError();
    bool onStandardError() const { return out_ == stderr; }

    // The outcome of a run that ends before any level: a failure, or the
    // usage text; returns the exit code.
    int ended(const Status& status);
    // The same with a line of its own after the failure: a hint.
    int ended(const Status& status, const std::string& hint);
    // A failure; the run may go on.
    void failed(const Status& status);

    void cameraCount(const std::string& level, size_t count);
    void notes(const std::vector<std::string>& lines);
    void skipped(const std::string& level);
    // Before a picture is opened and traced.
    void pictureStarting(size_t index, size_t total, const std::string& level, const std::string& camera,
                         const std::string& output);
    void traceStarted();
    // Where the progress bar goes; null when none is shown.
    std::FILE* progressBar() const;
    // A trace that ended early: its bar, `marks` marks long, ends its line.
    void traceStopped(int32_t marks);
    void traceComplete();
    // The closing line of a batch, with the run's time, and its failures
    // once more; returns the exit code.
    int finished(const RunCounts& counts, const std::vector<LevelFailure>& failures = {});

private:
    void line(const std::string& text);

    std::FILE* out_ = stdout;
    // The run's time is counted from the reporter's making, as it starts.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace levelray
