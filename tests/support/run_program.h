#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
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

// A batch's output with its closing line cut to the counts and the failures
// listed after it dropped, for tests of what comes before it; the time and
// the list have tests of their own.
inline std::string withoutRunSummary(const std::string& output) {
    static const std::regex closing(R"((Rendered \d+ pictures of \d+ levels \(\d+ skipped, \d+ failed\)) in \d+\.\d s)");
    std::istringstream lines(output);
    std::string result, line;
    bool afterClosing = false;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, closing)) {
            line = match[1];
            afterClosing = true;
        } else if (afterClosing && line.rfind("Failed: ", 0) == 0) {
            continue;
        } else {
            afterClosing = false;
        }
        result += line + "\n";
    }
    // A last line without its newline stays so.
    if (!output.empty() && output.back() != '\n' && !result.empty()) result.pop_back();
    return result;
}

}  // namespace levelray
