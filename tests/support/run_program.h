#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs the levelray binary through the shell with the given argument text and
// collects what it prints (standard error too, so stray output fails tests).
struct Outcome {
    std::string output;
    int code = -1;  // exit code; -1 when it did not exit normally
};

inline Outcome runLevelray(const std::string& arguments) {
    Outcome outcome;
    const std::string command = std::string("'") + LEVELRAY_BINARY + "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
    return outcome;
}
