/*
 * Runs the build's install step into a scratch folder and tests what lands there as a user would
 * meet it, through commands and their output. The fixture installs once before its first test and
 * deletes the folder after its last, so the tests share one read-only tree and the outcome of that
 * install. Each test first asserts that the install succeeded, which puts its output in the
 * failure message. Tests that need man or bash skip themselves where the tool is missing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/options.h"
#include "tests/support/run_program.h"

namespace levelray {

namespace {

namespace fs = std::filesystem;

// The name goes into the shell command unquoted, so it must be a plain word. Only the exit code
// counts: the shell's command -v gives 0 when it finds the program.
bool onPath(const std::string& program) {
    return runCommand("/bin/sh", {"-c", "command -v " + program + " >/dev/null"}).code == 0;
}

// The install of the build, once for the tests of this file.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running side by side out of each other's folder; the
        // removal below clears what an earlier process with the same id may have left.
        prefix_ = fs::temp_directory_path() / ("levelray-install-" + std::to_string(::getpid()));
        fs::remove_all(prefix_);
        installed_ = runCommand(LEVELRAY_CMAKE, {"--install", LEVELRAY_BUILD_DIR, "--prefix", prefix_.string()});
    }
    static void TearDownTestSuite() { fs::remove_all(prefix_); }

    static fs::path prefix_;
    static Outcome installed_;
};
fs::path Install::prefix_;
Outcome Install::installed_;

}  // namespace

TEST_F(Install, PutsTheProgramItsManualAndItsCompletionUnderThePrefix) {
    ASSERT_EQ(installed_.code, 0) << installed_.output;
    const fs::path program = prefix_ / "bin/levelray";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);
    EXPECT_EQ(runCommand(program.string(), {"--version"}).output, versionText() + "\n");
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man/man1/levelray.1"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/bash-completion/completions/levelray"));
}

TEST_F(Install, ManualPageShowsWithoutWarningsAndNamesEveryOption) {
    ASSERT_EQ(installed_.code, 0) << installed_.output;
    if (!onPath("man")) GTEST_SKIP() << "man is not installed";
    const std::string page = quoted((prefix_ / "share/man/man1/levelray.1").string());
    // The order of the redirections matters: stderr is first pointed at the captured output, then
    // stdout is dropped, so the outcome holds the warnings and none of the page.
    const Outcome warnings = runCommand("/bin/sh", {"-c", "MANWIDTH=80 man --warnings -l " + page + " 2>&1 >/dev/null"});
    EXPECT_EQ(warnings.code, 0);
    EXPECT_EQ(warnings.output, "");
    const Outcome shown = runCommand("/bin/sh", {"-c", "MANWIDTH=80 MANPAGER=cat man -l " + page + " 2>/dev/null"});
    EXPECT_NE(shown.output.find("levelray - ray trace still pictures"), std::string::npos);
    for (const OptionDoc& option : optionDocs()) {
        SCOPED_TRACE(option.name);
        EXPECT_NE(shown.output.find("--" + option.name), std::string::npos);
    }
}

TEST_F(Install, CompletionCompletesFlagsAndTheirValues) {
    ASSERT_EQ(installed_.code, 0) << installed_.output;
    if (!onPath("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string script = quoted((prefix_ / "share/bash-completion/completions/levelray").string());
    const Outcome registered = runCommand("bash", {"-c", "source " + script + " && complete -p levelray"});
    EXPECT_EQ(registered.output, "complete -F _levelray levelray\n");
    struct Row {
        std::string words;  // the command line so far, the last word being completed
        std::string completions;
    };
    const Row rows[] = {
        {"levelray --lightin", "--lighting\n"},
        {"levelray --ligh", "--light-settings\n--lighting\n"},
        {"levelray -i x.bsp --lighting b", "baked\n"},
        {"levelray --lighting ''", "traced\nbaked\nfull\n"},
        {"levelray --no-", "--no-models\n--no-fog\n"},
        {"levelray --v", "--version\n--view\n"},
        {"levelray --width ''", ""},
        // Only folders after --game.
        {"levelray --game " + quoted(std::string(LEVELRAY_SOURCE_DIR) + "/tool"), std::string(LEVELRAY_SOURCE_DIR) + "/tools\n"},
        {"levelray -o " + quoted(std::string(LEVELRAY_SOURCE_DIR) + "/CMakeL"), std::string(LEVELRAY_SOURCE_DIR) + "/CMakeLists.txt\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        // Stands in for the shell's own call: the words and the index of the last one are set by
        // hand, so "levelray --lighting ''" gives three words and index 2. With no completions
        // printf still prints one empty line, hence the "\n" expected for an empty row.
        const std::string command = "source " + script + " && COMP_WORDS=(" + row.words +
                                    ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _levelray && "
                                    "printf '%s\\n' \"${COMPREPLY[@]}\" | sort -u";
        const Outcome completed = runCommand("bash", {"-c", command});
        EXPECT_EQ(completed.code, 0);
        // Sorted in the same locale as the completions.
        const Outcome sorted = runCommand("/bin/sh", {"-c", "printf '%s' '" + row.completions + "' | sort -u"});
        EXPECT_EQ(completed.output, row.completions.empty() ? "\n" : sorted.output);
    }
}

}  // namespace levelray
