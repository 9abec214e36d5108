#include "app/progress_display.h"

void ProgressDisplay::show(float progress) {
    const int32_t target = static_cast<int32_t>(progress * 100.0f);
    if (target == marks) return;
    for (int32_t i = marks + 1; i <= target; ++i) {
        if (i % 10 == 0) {
            std::fprintf(out, "%3d%%\n", i);
        } else {
            std::fputc('.', out);
        }
        std::fflush(out);
    }
    marks = target;
}

size_t chooseCamera(int32_t requested, size_t count) {
    const uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(requested));
    const uint64_t last = static_cast<uint64_t>(count) - 1;
    return static_cast<size_t>(index < last ? index : last);
}
