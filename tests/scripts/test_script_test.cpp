#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

std::string runCommand(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

}  // namespace

TEST(TestScript, SummaryCountsSkippedTestsApart) {
    // What ctest prints when one of five tests fails and two are skipped:
    // it counts the skipped ones as passed.
    // Folders of their own: other build trees may run these tests at once.
    const levelray::TempFolder folder("levelray_script_summary");
    const std::string log = folder / "ctest.log";
    std::ofstream(log) << "1/5 Test #1: A.One ...   Passed    0.01 sec\n"
                          "80% tests passed, 1 tests failed out of 5\n"
                          "\n"
                          "Total Test time (real) =   0.10 sec\n"
                          "\n"
                          "The following tests did not run:\n"
                          "\t  4 - B.Levels (Skipped)\n"
                          "\t 15 - C/D.Each/e1m1  # GetParam() = \"e1m1.bsp\" (Skipped)\n"
                          "\n"
                          "The following tests FAILED:\n"
                          "\t  2 - A.Two (Failed)\n";
    // On a machine that lacks every picture library, as root: summing logs
    // installs nothing and prints nothing but the closing line.
    const std::string stubs = folder / "stubs";
    const std::string installed = stubs + "/installed";
    runCommand("mkdir -p '" + stubs + "'");
    std::ofstream(stubs + "/dpkg") << "#!/bin/sh\nexit 1\n";
    std::ofstream(stubs + "/id") << "#!/bin/sh\necho 0\n";
    std::ofstream(stubs + "/apt-get") << "#!/bin/sh\necho \"$@\" >> '" + installed + "'\n";
    runCommand("chmod +x '" + stubs + "'/*");
    const std::string output = runCommand("PATH='" + stubs + "':\"$PATH\" bash '" LEVELRAY_SOURCE_DIR
                                          "/scripts/test.sh' --summarize '" + log + "' '" + log + "'");
    EXPECT_EQ(output, "\nlevelray: 4 passed, 2 failed, 4 skipped\n");
    EXPECT_FALSE(std::ifstream(installed).good()) << "apt-get ran";
}

TEST(TestScript, InstallsMissingPictureLibrariesAsRoot) {
    // A fresh machine without libwebp-dev, as root: the script installs it
    // before it configures anything (the stub cmake then ends the run).
    const levelray::TempFolder stubFolder("levelray_script_install");
    const std::string stubs = stubFolder.path.string();
    const std::string installed = stubs + "/installed";
    std::ofstream(stubs + "/dpkg") << "#!/bin/sh\n[ \"$2\" != libwebp-dev ]\n";
    std::ofstream(stubs + "/id") << "#!/bin/sh\necho 0\n";
    std::ofstream(stubs + "/apt-get") << "#!/bin/sh\necho \"$@\" >> '" + installed + "'\n";
    std::ofstream(stubs + "/cmake") << "#!/bin/sh\nexit 3\n";
    runCommand("chmod +x '" + stubs + "'/*");
    runCommand("PATH='" + stubs + "':\"$PATH\" bash '" LEVELRAY_SOURCE_DIR "/scripts/test.sh' >/dev/null 2>&1");
    std::ifstream in(installed);
    const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(calls, "update\ninstall -y --no-install-recommends libwebp-dev\n");
}
