#pragma once

#include <cstdint>
#include <cstdio>
#include <thread>

// The render's progress bar: a dot per percent, "%3d%%\n" on every tenth.
class ProgressDisplay {
public:
    explicit ProgressDisplay(std::FILE* out) : out(out) {}

    // Prints the marks between the last reading and this one (a fraction from 0 to 1).
    void show(float progress);
    int32_t shown() const { return marks; }

private:
    std::FILE* out;
    int32_t marks = 0;
};

// Shows readings of progress() until running() reads false, then one last
// reading: the job publishes its final progress before it stops running, and
// the reading before that look may have missed it.
template <typename Progress, typename Running>
void followProgress(ProgressDisplay& display, Progress progress, Running running) {
    for (;;) {
        display.show(progress());
        std::this_thread::yield();
        if (!running()) break;
    }
    display.show(progress());
}

// Index of the camera to render: past the end, and any negative index, picks the last one.
size_t chooseCamera(int32_t requested, size_t count);
