#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

extern char** environ;

namespace levelray {

// What a run of the levelray binary printed (standard error too, so stray
// output fails tests) and how it ended.
struct Outcome {
    std::string output;
    int code = -1;  // exit code, 128 + the signal number when killed, -1 when it could not run
};

// Runs `program` (found on PATH) with `arguments`, no shell in between.
inline Outcome runCommand(const std::string& program, const std::vector<std::string>& arguments) {
    Outcome outcome;
    int fds[2];
    if (pipe(fds) != 0) return outcome;
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, size_t(n));
    close(fds[0]);
    if (spawned != 0) return outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return outcome;
    if (WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.code = 128 + WTERMSIG(status);
    return outcome;
}

inline Outcome runLevelray(const std::vector<std::string>& arguments) { return runCommand(LEVELRAY_BINARY, arguments); }

// A path as one word of shell text (paths of the tests hold no quote).
inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The same with the arguments as shell text (quoted by the caller);
// `launcher` goes before the binary, e.g. "prlimit --fsize=10000".
inline Outcome runLevelray(const std::string& arguments, const std::string& launcher = "") {
    return runCommand("/bin/sh", {"-c", (launcher.empty() ? "" : launcher + " ") + "'" + LEVELRAY_BINARY + "' " +
                                            arguments});
}

// A batch's closing line without the run's time ("Rendered ... failed) in
// 4.2 s" without " in 4.2 s"); empty when `line` is no such line.
inline std::string closingWithoutTime(const std::string& line) {
    const std::string head = "Rendered ", tail = " failed)";
    const size_t in = line.rfind(" in ");
    if (line.rfind(head, 0) != 0 || in == std::string::npos || in < tail.size() ||
        line.compare(in - tail.size(), tail.size(), tail) != 0)
        return std::string();
    const std::string time = line.substr(in + 4);
    const size_t dot = time.find('.');
    if (dot == std::string::npos || dot == 0 || time.size() != dot + 4 || time.compare(dot + 2, 2, " s") != 0 ||
        !std::isdigit(static_cast<unsigned char>(time[dot + 1])))
        return std::string();
    for (size_t i = 0; i < dot; ++i)
        if (!std::isdigit(static_cast<unsigned char>(time[i]))) return std::string();
    return line.substr(0, in);
}

// A batch's output with its closing line cut to the counts and the failures
// listed after it dropped, for tests of what comes before it; the time and
// the list have tests of their own.
inline std::string withoutRunSummary(const std::string& output) {
    std::string result;
    bool afterClosing = false;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::string closing = closingWithoutTime(line);
        if (!closing.empty()) {
            line = closing;
            afterClosing = true;
        } else if (afterClosing && line.rfind("Failed: ", 0) == 0) {
            continue;
        } else {
            afterClosing = false;
        }
        result += line;
        if (!last) result += "\n";
    }
    return result;
}

}  // namespace levelray
