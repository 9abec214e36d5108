#pragma once

#include <cstdint>
#include <cstdio>

namespace levelray {

// The render's progress bar: a dot per percent, "%3d%%\n" on every tenth.
class ProgressDisplay {
public:
    // Without a file the readings are followed but nothing is printed.
    explicit ProgressDisplay(std::FILE* out) : out(out) {}

    // Prints the marks between the last reading and this one (a fraction from 0 to 1).
    void show(float progress);
    int32_t shown() const { return marks; }

private:
    std::FILE* out;
    int32_t marks = 0;
};

// Shows readings of progress() until finished() returns true, then one last
// reading: the job publishes its final progress before it finishes, and the
// reading before that may have missed it. finished() may block for a while
// (the time between two readings) and returns early when the job ends.
template <typename Progress, typename Finished>
void followProgress(ProgressDisplay& display, Progress progress, Finished finished) {
    for (;;) {
        display.show(progress());
        if (finished()) break;
    }
    display.show(progress());
}

}  // namespace levelray
