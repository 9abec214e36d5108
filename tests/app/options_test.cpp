#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/app/usage_text.h"

namespace {

OptionsResult parseInto(Options& options, const std::vector<std::string>& tokens, const char* program = "levelray") {
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), tokens.begin(), tokens.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return options.parse(static_cast<int>(storage.size()), argv.data());
}

// Input and output named, so that only the given flags decide.
std::vector<std::string> withPaths(std::vector<std::string> tokens) {
    tokens.insert(tokens.begin(), {"-i", "m.bsp", "-o", "out.tga"});
    return tokens;
}

std::string range(const std::string& flag, const std::string& value, const std::string& accepted) {
    return "Value out of range for flag --" + flag + ": " + value + " (accepted: " + accepted + ")";
}

}  // namespace

TEST(Options, UsageTextExact) {
    Options options;
    const OptionsResult r = parseInto(options, {"--help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.usage, expectedUsage("levelray"));

    const OptionsResult other = parseInto(options, {"--help"}, "./bin/x");
    EXPECT_EQ(other.usage, expectedUsage("./bin/x"));
}

TEST(Options, StatusTable) {
    const std::string side = "0 to 65535";
    struct Row {
        std::vector<std::string> tokens;
        int status;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{}, 1, "No map file specified"},
        {{"-o", "out.tga"}, 1, "No map file specified"},
        {{"-i", "m.bsp"}, 1, "No image file specified"},
        {{"-i", "m.bsp", "-l"}, 0, ""},
        {{"-i", "", "-o", "out.tga"}, 1, "No map file specified"},
        {{"--help"}, 2, ""},
        {{"-o", "x.tga", "--help", "-w", "-5"}, 2, ""},
        {{"--help", "extra"}, 1, "Unparsed argument: extra"},
        {{"--width", "abc"}, 1, "No valid integer argument for flag: --width"},
        // Range checks come after the missing-path checks.
        {{"-w", "-1"}, 1, "No map file specified"},
        {{"-i", "m.bsp", "-j", "0"}, 1, "No image file specified"},
        {withPaths({}), 0, ""},
        {withPaths({"-w", "0", "-h", "0"}), 0, ""},
        {withPaths({"-w", "-0", "-h", "65535"}), 0, ""},
        {withPaths({"-w", "-1"}), 1, range("width", "-1", side)},
        {withPaths({"-w", "65536"}), 1, range("width", "65536", side)},
        {withPaths({"-w", "2147483647"}), 1, range("width", "2147483647", side)},
        {withPaths({"-h", "-2147483648"}), 1, range("height", "-2147483648", side)},
        {withPaths({"-h", "65536"}), 1, range("height", "65536", side)},
        {withPaths({"-w", "32768", "-h", "16383"}), 0, ""},
        {withPaths({"-w", "32768", "-h", "16384"}), 1,
         "Image too large: --width 32768 and --height 16384 need 2147483648 bytes (accepted: below 2147483648 bytes)"},
        {withPaths({"-w", "65535", "-h", "65535"}), 1,
         "Image too large: --width 65535 and --height 65535 need 17179344900 bytes (accepted: below 2147483648 bytes)"},
        {withPaths({"-d", "1024"}), 0, ""},
        {withPaths({"-d", "0"}), 0, ""},
        {withPaths({"-d", "-2147483648"}), 0, ""},
        {withPaths({"-d", "1025"}), 1, range("detail", "1025", "at most 1024")},
        {withPaths({"-d", "2147483647"}), 1, range("detail", "2147483647", "at most 1024")},
        {withPaths({"--shadows", "65536", "--occlusion", "65536"}), 0, ""},
        {withPaths({"--shadows", "-3", "--occlusion", "-3"}), 0, ""},
        {withPaths({"--shadows", "2147483647", "--occlusion", "2147483647"}), 0, ""},
        {withPaths({"-j", "1"}), 0, ""},
        {withPaths({"-j", "1024"}), 0, ""},
        {withPaths({"-j", "0"}), 1, range("threads", "0", "1 to 1024")},
        {withPaths({"-j", "-1"}), 1, range("threads", "-1", "1 to 1024")},
        {withPaths({"--threads", "1025"}), 1, range("threads", "1025", "1 to 1024")},
        {withPaths({"-c", "-2147483648", "--occlusion-strength", "-2147483648"}), 0, ""},
        {withPaths({"--gamma", "nan", "--ambient", "inf"}), 0, ""},
        {withPaths({"--gamma", "1e40"}), 1, "No valid number argument for flag: --gamma"},
        // With several faults the first in flag order is named.
        {withPaths({"-j", "0", "-w", "70000"}), 1, range("width", "70000", side)},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& t : row.tokens) line += " [" + t + "]";
        SCOPED_TRACE("command line:" + line);
        Options options;
        const OptionsResult r = parseInto(options, row.tokens);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.message, row.message);
        EXPECT_EQ(r.usage.empty(), row.status != 2);
    }
}

TEST(Options, ValuesAndAmbientGiven) {
    Options options;
    OptionsResult r = parseInto(options, withPaths({"--ambient", "0.5"}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(options.input, "m.bsp");
    EXPECT_EQ(options.output, "out.tga");
    EXPECT_EQ(options.ambient, 0.5f);
    EXPECT_TRUE(options.ambientGiven);

    r = parseInto(options, {"--ambient", "0", "-l", "-i", "m.bsp"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(options.ambient, 0.0f);
    EXPECT_TRUE(options.ambientGiven);
    EXPECT_TRUE(options.cameraList);
    EXPECT_EQ(options.output, "");

    r = parseInto(options, withPaths({}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(options.ambient, 0.0f);
    EXPECT_FALSE(options.ambientGiven);
    EXPECT_FALSE(options.cameraList);

    r = parseInto(options, withPaths({"-c", "-1", "-w", "640", "-h", "480", "-d", "3", "--shadows", "5", "--occlusion",
                                      "7", "--occlusion-strength", "9", "--gamma", "2.2", "-j", "8"}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(options.camera, -1);
    const RenderSettings s = toRenderSettings(options);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.detail, 3);
    EXPECT_EQ(s.shadowRays, 5);
    EXPECT_EQ(s.occlusionRays, 7);
    EXPECT_EQ(s.occlusionStrength, 9);
    EXPECT_EQ(s.gamma, 2.2f);
    EXPECT_EQ(s.threads, 8);
}

TEST(Options, DefaultsReachRenderSettings) {
    Options options;
    ASSERT_EQ(parseInto(options, withPaths({"--width", "640", "-h", "480", "-j", "8"})).status, 0);
    const RenderSettings s = toRenderSettings(options);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.threads, 8);
    EXPECT_EQ(s.detail, 1);
    EXPECT_EQ(s.shadowRays, 10);
    EXPECT_EQ(s.occlusionRays, 32);
    EXPECT_EQ(s.occlusionStrength, 16);
    EXPECT_EQ(s.gamma, 1.0f);
    EXPECT_EQ(options.camera, 0);
}

TEST(Options, HelpAndParseErrorsLeaveFieldsAlone) {
    Options options;
    options.width = 7;
    options.input = "keep";
    EXPECT_EQ(parseInto(options, {"-i", "m.bsp", "-w", "640", "--help"}).status, 2);
    EXPECT_EQ(options.width, 7);
    EXPECT_EQ(options.input, "keep");
    EXPECT_EQ(parseInto(options, {"-i", "m.bsp", "-w", "640", "--gamma"}).status, 1);
    EXPECT_EQ(options.width, 7);
    EXPECT_EQ(options.input, "keep");
}

TEST(Options, TenThousandArguments) {
    std::vector<std::string> tokens = withPaths({});
    while (tokens.size() < 10000) tokens.push_back("-l");
    Options options;
    EXPECT_EQ(parseInto(options, tokens).status, 0);
    tokens.push_back(std::string(200000, '-'));
    const OptionsResult r = parseInto(options, tokens);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Unparsed argument: " + std::string(200000, '-'));
}
