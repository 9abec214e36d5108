/*
 * Turns readings of a fraction into a growing row of marks, printing just what was added since the
 * last reading.
 */
#include "app/progress_display.h"

namespace levelray {

void ProgressDisplay::show(float progress) {
    const int32_t target = static_cast<int32_t>(progress * 100.0f);
    if (target == marks) return;
    if (!out) {
        marks = target;
        return;
    }
    // From 8 to 11 this prints a dot, " 10%" with a line break, and a dot.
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

}  // namespace levelray
