#pragma once

#include <cstdio>
#include <string>

namespace levelray {

// The progress bar of a whole picture as the program prints it: a dot a
// percent, each tenth written out on a line of its own.
inline std::string completeBar() {
    std::string bar;
    for (int i = 1; i <= 100; ++i) {
        if (i % 10 == 0) {
            char line[8];
            std::snprintf(line, sizeof line, "%3d%%\n", i);
            bar += line;
        } else {
            bar += '.';
        }
    }
    return bar;
}

}  // namespace levelray
