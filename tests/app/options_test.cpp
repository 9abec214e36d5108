/*
 * Runs command lines through Options::parse and compares the status code, the message text and the
 * parsed fields with what is expected. parseInto turns a list of words into argc and argv,
 * withPaths puts a valid input and output in front, and range spells out a range failure, so the
 * tables need little more than tokens and a message. Some tests parse several times into one
 * Options object, which also shows that values of an earlier command line do not survive a later
 * successful one. The last tests turn to hints for mistyped flags, the version text and the option
 * documentation. Messages are compared in full, so a changed wording, limit or order of checks in
 * the parser shows up here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/app/usage_text.h"

namespace levelray {

namespace {

// Builds what main would receive: the program name as argv[0], then the tokens, then a null
// pointer. The strings live in a local vector, so the pointers given to parse are valid only until
// this function returns. Each call makes a fresh argv, but the Options object is the caller's and
// may carry values from an earlier parse.
Status parseInto(Options& options, const std::vector<std::string>& tokens, const char* program = "levelray") {
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), tokens.begin(), tokens.end());
    std::vector<char*> argv;
    // The pointers are taken only once storage is complete. Adding a string later could reallocate
    // the vector and leave earlier pointers dangling. For an empty token &s[0] points at the
    // terminating zero, so parse sees an empty word and not a null pointer.
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // argc comes from storage, not argv, because argv holds one entry more, the closing null. Two
    // tokens give argc 3 and four entries in argv.
    return options.parse(static_cast<int>(storage.size()), argv.data());
}

// Input and output named, so that only the given flags decide.
std::vector<std::string> withPaths(std::vector<std::string> tokens) {
    // The paths go in front so that a test's last token stays last. That matters for rows such as
    // a lone --lighting, whose missing value shows only if no word follows it.
    tokens.insert(tokens.begin(), {"-i", "m.bsp", "-o", "out.tga"});
    return tokens;
}

// Takes the long flag name without its dashes, since the message uses the long name even when the
// short one was typed: -w -1 is reported as --width. The "Parse failed: " prefix is left out here,
// and the table loops add it.
std::string range(const std::string& flag, const std::string& value, const std::string& accepted) {
    return "Value out of range for flag --" + flag + ": " + value + " (accepted: " + accepted + ")";
}

// The accepted keys as the parser must list them, compared character for character. They stand in
// byte order, where digits sort before the underscore, so _sunlight2 and _sunlight3 come before
// _sunlight_color. A new key has to be put in at its sorted place.
const char* const worldKeyNames =
    "_anglescale, _anglesense, _bounce, _bouncecolorscale, _bouncescale, _bouncestyled, _dirt, _dirtangle, "
    "_dirtdepth, _dirtgain, _dirtscale, _dist, _gamma, _light, _maxlight, _minlight, _minlight_color, "
    "_minlight_dirt, _range, _sun_mangle, _sunlight, _sunlight2, _sunlight2_color, _sunlight2_dirt, _sunlight3, "
    "_sunlight3_color, _sunlight_color, _sunlight_dirt, _sunlight_mangle, _sunlight_penumbra, "
    "_surflight_radiosity";

}  // namespace

// Asking for help is not a success but a status of its own, usage, and the whole usage text
// travels in the message.
TEST(Options, UsageTextExact) {
    Options options;
    const Status r = parseInto(options, {"--help"});
    EXPECT_EQ(r.code, Status::Code::usage);
    EXPECT_EQ(r.message, expectedUsage("levelray"));

    // A second program name shows that the text takes the name from argv[0] instead of a fixed
    // word.
    const Status other = parseInto(options, {"--help"}, "./bin/x");
    EXPECT_EQ(other.message, expectedUsage("./bin/x"));
}

// The rows also pin the order of the checks. Unread words come first (--help extra is invalid, not
// usage), then --help, which wins over a missing input and a width of -5, then the missing paths,
// then the ranges.
TEST(Options, StatusTable) {
    const std::string side = "0 to 65535";
    // status is an index into the codes and expected arrays of the loop below: 0 for ok, 1 for
    // invalid, 2 for usage. message counts only for status 1 and is written without the "Parse
    // failed: " prefix.
    struct Row {
        std::vector<std::string> tokens;
        int status;
        std::string message;
    };
    // The size limit is worked out at four bytes a pixel: 32768 x 16383 needs 2147352576 bytes and
    // passes, while one row more gives 2147483648, which is 2 to the power 31 and the first size
    // refused. nan and inf read as numbers and then fail the range check, but 1e40 does not fit a
    // float and is no valid number at all. In the last row -j comes first on the command line, yet
    // width is named, so the order is that of the options and not of the words.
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
        {withPaths({"--gamma", "nan"}), 1, range("gamma", "nan", "finite numbers")},
        {withPaths({"--ambient", "-inf"}), 1, range("ambient", "-inf", "finite numbers")},
        {withPaths({"--fov", "inf"}), 1, range("fov", "inf", "1 to 179")},
        {withPaths({"--gamma", "1e40"}), 1, "No valid number argument for flag: --gamma"},
        {withPaths({"--lighting", "baked"}), 0, ""},
        {withPaths({"--lighting", "traced"}), 0, ""},
        {withPaths({"--lighting", "full"}), 0, ""},
        {withPaths({"--lighting", "Baked"}), 1, range("lighting", "Baked", "traced, baked, full")},
        {withPaths({"--lighting", ""}), 1, range("lighting", "", "traced, baked, full")},
        {withPaths({"--lighting"}), 1, "Flag requires an argument: --lighting"},
        {withPaths({"--light-settings", "level"}), 0, ""},
        {withPaths({"--light-settings", "auto"}), 0, ""},
        {withPaths({"--light-settings", "_bounce 2 bouncescale 0.5, _DIRT 1 _sunlight_color 255 200 100"}), 0, ""},
        {withPaths({"--light-settings", "_bounce two"}), 1, range("light-settings", "_bounce two", "a number")},
        {withPaths({"--light-settings", "_range"}), 1, range("light-settings", "_range", "a number")},
        {withPaths({"--light-settings", "_range inf"}), 1, range("light-settings", "_range inf", "a number")},
        {withPaths({"--light-settings", "_minlight_color 1 2"}), 1,
         range("light-settings", "_minlight_color 1 2", "three numbers")},
        {withPaths({"--light-settings", "Level"}), 1,
         range("light-settings", "Level", std::string("auto, level or KEY VALUE pairs of ") + worldKeyNames)},
        {withPaths({"--light-settings", "_dirt 1 _colour 3"}), 1,
         range("light-settings", "_colour", std::string("auto, level or KEY VALUE pairs of ") + worldKeyNames)},
        {withPaths({"--light-settings", " "}), 1, range("light-settings", " ", "auto, level or KEY VALUE pairs")},
        // With several faults the first in flag order is named.
        {withPaths({"-j", "0", "-w", "70000"}), 1, range("width", "70000", side)},
    };
    for (const Row& row : rows) {
        std::string line;
        // The brackets make empty and blank tokens visible in a failure report: an empty
        // --lighting value prints as [--lighting] [].
        for (const std::string& t : row.tokens) line += " [" + t + "]";
        SCOPED_TRACE("command line:" + line);
        // A new object for each row, so that no row can pass or fail because of values an earlier
        // row left behind.
        Options options;
        const Status r = parseInto(options, row.tokens);
        const Status::Code codes[] = {Status::Code::ok, Status::Code::invalid, Status::Code::usage};
        EXPECT_EQ(r.code, codes[row.status]);
        // The three texts stand in the same order as codes, so row.status picks a matching pair.
        // An accepted command line must leave the message empty.
        const std::string expected[] = {"", "Parse failed: " + row.message, expectedUsage("levelray")};
        EXPECT_EQ(r.message, expected[row.status]);
    }
}

// The keys of a list keep their order, spelt with the underscore whichever
// way they were given, and `level` is the level's own keys again.
TEST(Options, LightSettingsKeys) {
    // The same object is used for all four parses, so the keys of the first would show up in the
    // second if parse added to the list instead of replacing it.
    Options options;
    // Eight words become three pairs, because sunlight_mangle takes three numbers and the other
    // two keys take one each. Commas are not needed between pairs, and the capital in _Range is
    // folded to lower case.
    ASSERT_TRUE(parseInto(options, withPaths({"--light-settings", "bounce 2 _Range 0.7 sunlight_mangle 0 -60 0"})).ok());
    ASSERT_EQ(options.lightSettings.source, LightSettings::Source::keys);
    // Has to be an ASSERT: with fewer keys the indexing below would read past the end of the
    // vector.
    ASSERT_EQ(options.lightSettings.keys.size(), 3u);
    EXPECT_EQ(options.lightSettings.keys[0].key, "_bounce");
    EXPECT_EQ(options.lightSettings.keys[0].value, "2");
    EXPECT_EQ(options.lightSettings.keys[1].key, "_range");
    // The three numbers stay together as one text value, joined by spaces, and the negative one is
    // not mistaken for a flag.
    EXPECT_EQ(options.lightSettings.keys[2].value, "0 -60 0");
    ASSERT_TRUE(parseInto(options, withPaths({"--light-settings", "level"})).ok());
    EXPECT_EQ(options.lightSettings.source, LightSettings::Source::level);
    // The source alone is not enough: the three keys from the first parse must be gone as well.
    EXPECT_TRUE(options.lightSettings.keys.empty());
    ASSERT_TRUE(parseInto(options, withPaths({"--light-settings", "auto"})).ok());
    EXPECT_EQ(options.lightSettings.source, LightSettings::Source::automatic);
    ASSERT_TRUE(parseInto(options, withPaths({})).ok());
    EXPECT_EQ(options.lightSettings.source, LightSettings::Source::automatic) << "the default";
}

// ambient is an optional, so 0 given on the command line and no --ambient at all are different
// results. The three short command lines go from 0.5 to 0 to absent in one object, which also
// checks that each parse starts from the defaults.
TEST(Options, ValuesAndAmbientGiven) {
    Options options;
    Status r = parseInto(options, withPaths({"--ambient", "0.5"}));
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(options.input, "m.bsp");
    EXPECT_EQ(options.output, "out.tga");
    EXPECT_EQ(options.ambient, 0.5f);

    r = parseInto(options, {"--ambient", "0", "-l", "-i", "m.bsp"});
    ASSERT_TRUE(r.ok()) << r.message;
    // An empty optional never equals a value, so this passes only if ambient was really set to
    // zero.
    EXPECT_EQ(options.ambient, 0.0f);
    EXPECT_TRUE(options.cameraList);
    // -l makes the output unnecessary, so this command line is accepted without -o. The out.tga of
    // the parse before must not linger.
    EXPECT_EQ(options.output, "");

    r = parseInto(options, withPaths({}));
    ASSERT_TRUE(r.ok()) << r.message;
    // Tests presence, not the number: a stored 0 would make this fail.
    EXPECT_FALSE(options.ambient);
    EXPECT_FALSE(options.cameraList);

    r = parseInto(options, withPaths({"-c", "-1", "-w", "640", "-h", "480", "-d", "3", "--shadows", "5", "--occlusion",
                                      "7", "--occlusion-strength", "9", "--gamma", "2.2", "-j", "8"}));
    ASSERT_TRUE(r.ok()) << r.message;
    // A negative camera number passes through unchanged. Parsing alone neither rejects it nor
    // turns it into an index.
    EXPECT_EQ(options.camera, -1);
    const RenderSettings& s = options.render;
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.detail, 3);
    EXPECT_EQ(s.shadowRays, 5);
    EXPECT_EQ(s.occlusionRays, 7);
    EXPECT_EQ(s.occlusionStrength, 9);
    // 2.2 has no exact binary form, so the parser must arrive at the very float the compiler makes
    // of 2.2f. There is no tolerance.
    EXPECT_EQ(s.gamma, 2.2f);
    EXPECT_EQ(s.threads, 8);
}

// Every default once: the value an option left out gives the render and the
// run, as the usage text states it.
TEST(Options, DefaultsTable) {
    // The parse is given only the two paths, so what the table reads are the values after a
    // successful parse, not merely those of a newly built object.
    Options options;
    ASSERT_EQ(parseInto(options, withPaths({})).code, Status::Code::ok);
    const RenderSettings& s = options.render;
    // Everything is converted to double so that integers, floats, flags and enums fit one table.
    // Flags become 0 or 1, an optional is represented by whether it holds a value, and an enum by
    // a comparison whose meaning is written in the option text. The numbers are copied when the
    // table is built, so the parses further down do not alter them.
    const struct {
        const char* option;
        double actual;
        double expected;
    } rows[] = {
        {"--width", double(s.width), 320},
        {"--height", double(s.height), 240},
        {"--detail", double(s.detail), 1},
        {"--occlusion", double(s.occlusionRays), 32},
        {"--occlusion-strength", double(s.occlusionStrength), 16},
        {"--shadows", double(s.shadowRays), 10},
        {"--threads", double(s.threads), 4},
        {"--camera", double(options.camera), 0},
        {"--camera-list", double(options.cameraList), 0},
        {"--gamma", double(s.gamma), 1.0},
        {"--lighting (1: baked)", double(s.lighting == Lighting::baked), 0},
        {"--quality", double(options.quality), 90},
        {"--view given", double(options.view.has_value()), 0},
        {"--fov given", double(options.fov.has_value()), 0},
        {"--all-cameras", double(options.allCameras), 0},
        {"--quiet", double(options.quiet), 0},
        {"--shard K", double(options.shard.index), 1},
        {"--shard N", double(options.shard.count), 1},
        {"--ambient given", double(options.ambient.has_value()), 0},
        {"--no-fog", double(s.noFog), 0},
        {"--time", double(s.time), 1.0},
        {"--texture-filter (1: nearest)", double(s.textureFilter == TextureFilter::nearest), 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.option;

    // The table shows only that lighting is not baked and the filter not nearest by default. These
    // parses show that the other values can be reached through the same fields.
    ASSERT_EQ(parseInto(options, withPaths({"--lighting", "baked"})).code, Status::Code::ok);
    EXPECT_EQ(options.render.lighting, Lighting::baked);
    ASSERT_EQ(parseInto(options, withPaths({"--lighting", "full"})).code, Status::Code::ok);
    EXPECT_EQ(options.render.lighting, Lighting::full);
    ASSERT_EQ(parseInto(options, withPaths({"--no-fog"})).code, Status::Code::ok);
    EXPECT_TRUE(options.render.noFog);
    ASSERT_EQ(parseInto(options, withPaths({"--lighting", "baked", "--time", "2.5", "--texture-filter", "nearest"})).code,
              Status::Code::ok);
    EXPECT_EQ(options.render.time, 2.5f);
    EXPECT_EQ(options.render.textureFilter, TextureFilter::nearest);
}

// The manifest names a run's lighting as --lighting was given.
TEST(Options, LightingNamesReadBackAsGiven) {
    // Goes from text to enum and back, so a name changed in the parser but not in lightingName, or
    // the reverse, fails here. EXPECT_STREQ compares the characters, where EXPECT_EQ on C strings
    // would compare addresses.
    for (const char* name : {"traced", "baked", "full"}) {
        Options options;
        ASSERT_EQ(parseInto(options, withPaths({"--lighting", name})).code, Status::Code::ok) << name;
        EXPECT_STREQ(lightingName(options.render.lighting), name);
    }
}

// parse must not write into the caller's object until the whole command line is accepted. In both
// calls -i and -w 640 are fine and come before the word that stops the parse, so writing each
// field as it is read would be caught.
TEST(Options, HelpAndParseErrorsLeaveFieldsAlone) {
    Options options;
    // 7 is neither the default of 320 nor the 640 on the command lines, so both a reset to
    // defaults and a half-finished write would be noticed. "keep" does the same for the input.
    options.render.width = 7;
    options.input = "keep";
    EXPECT_EQ(parseInto(options, {"-i", "m.bsp", "-w", "640", "--help"}).code, Status::Code::usage);
    EXPECT_EQ(options.render.width, 7);
    EXPECT_EQ(options.input, "keep");
    EXPECT_EQ(parseInto(options, {"-i", "m.bsp", "-w", "640", "--gamma"}).code, Status::Code::invalid);
    EXPECT_EQ(options.render.width, 7);
    EXPECT_EQ(options.input, "keep");
}

// Long command lines: four path words and 9996 times -l, which also shows that repeating a switch
// is no error.
TEST(Options, TenThousandArguments) {
    std::vector<std::string> tokens = withPaths({});
    while (tokens.size() < 10000) tokens.push_back("-l");
    Options options;
    EXPECT_EQ(parseInto(options, tokens).code, Status::Code::ok);
    // One word of 200000 dashes must be refused as unparsed and come back whole in the message,
    // neither cut off nor taken for a flag because of its leading dashes.
    tokens.push_back(std::string(200000, '-'));
    const Status r = parseInto(options, tokens);
    EXPECT_EQ(r.code, Status::Code::invalid);
    EXPECT_EQ(r.message, "Parse failed: Unparsed argument: " + std::string(200000, '-'));
}

// Covers options whose limits depend on other options: the picture format sets the side limits,
// the lighting mode sets the texture filters, and --all-cameras puts a demand on the output name.
TEST(Options, PictureFormatsViewsFieldsOfViewAndShards) {
    const std::string formats = " (accepted: .tga, .png, .jpg, .jpeg, .webp)";
    const std::string view = " (accepted: X Y Z PITCH YAW and an optional ROLL, numbers separated by spaces or commas)";
    const std::string shard = " (accepted: K/N with 1 <= K <= N)";
    // Like withPaths, but with the output name open, because the format is chosen by its
    // extension.
    auto paths = [](const std::string& output, std::vector<std::string> tokens) {
        tokens.insert(tokens.begin(), {"-i", "m.bsp", "-o", output});
        return tokens;
    };
    // No status column is needed, as no row asks for help or the version: an empty message means
    // ok, any other means invalid.
    struct Row {
        std::vector<std::string> tokens;
        std::string message;  // empty: accepted
    };
    // The extension is matched without regard to case and only in the last part of the path, so
    // pics.png/a has none. WebP blocks are counted by rounding each side up to 16: 12800 x 9600
    // gives 800 x 600 = 480000 and passes, while 12801 gives 801 x 600 = 480600 and fails; quality
    // 100 is exempt from this limit. A leading dash is treated differently by option: --view takes
    // -i as its value and rejects it as a view, whereas --shard does not take -1/4 and reports a
    // missing argument.
    const std::vector<Row> rows = {
        {paths("a.png", {}), ""},
        {paths("a.JPEG", {"--quality", "1"}), ""},
        {paths("a.jpg", {"--quality", "100"}), ""},
        {paths("a", {}), "Unknown picture format for --output a" + formats},
        {paths("a.gif", {}), "Unknown picture format for --output a.gif" + formats},
        {paths("pics.png/a", {}), "Unknown picture format for --output pics.png/a" + formats},
        // Listing cameras writes nothing, so the output is not looked at.
        {paths("a.gif", {"-l"}), ""},
        {paths("a.png", {"-w", "0"}), range("width", "0", "1 to 65535 for PNG pictures")},
        {paths("a.jpg", {"-h", "65501"}), range("height", "65501", "1 to 65500 for JPEG pictures")},
        {paths("a.tga", {"-w", "0", "-h", "0"}), ""},
#ifdef LEVELRAY_HAVE_WEBP
        // Lossy pictures are bounded by their area too: the modes of their
        // 16 x 16 blocks must fit one partition of the file.
        {paths("a.webp", {"-w", "16383", "-h", "16383", "--quality", "100"}), ""},
        {paths("a.webp", {"-w", "12800", "-h", "9600"}), ""},
        {paths("a.webp", {"-w", "12801", "-h", "9600"}),
         "Image too large: --width 12801 and --height 9600 make 480600 blocks of 16 x 16 pixels (accepted: at most "
         "480000 for lossy WebP pictures)"},
        {paths("a.webp", {"-w", "16383", "-h", "16383", "--quality", "99"}),
         "Image too large: --width 16383 and --height 16383 make 1048576 blocks of 16 x 16 pixels (accepted: at "
         "most 480000 for lossy WebP pictures)"},
        {paths("a.webp", {"-w", "16384"}), range("width", "16384", "1 to 16383 for WebP pictures")},
#else
        {paths("a.webp", {}), "This build cannot write WebP pictures (install libwebp-dev and rebuild)"},
#endif
        {paths("a.png", {"--quality", "0"}), range("quality", "0", "1 to 100")},
        {paths("a.png", {"--quality", "101"}), range("quality", "101", "1 to 100")},
        {paths("a.tga", {"--fov", "1"}), ""},
        {paths("a.tga", {"--fov", "179"}), ""},
        {paths("a.tga", {"--fov", "0.5"}), "Value out of range for flag --fov: 0.5 (accepted: 1 to 179)"},
        {paths("a.tga", {"--fov", "180"}), "Value out of range for flag --fov: 180 (accepted: 1 to 179)"},
        // Just past a bound: shown as read, not rounded onto the bound.
        {paths("a.tga", {"--fov", "179.0001"}), "Value out of range for flag --fov: 179.0001 (accepted: 1 to 179)"},
        {paths("a.tga", {"--fov", "0.9999999"}), "Value out of range for flag --fov: 0.9999999 (accepted: 1 to 179)"},
        {paths("a.tga", {"--fov", "nan"}), "Value out of range for flag --fov: nan (accepted: 1 to 179)"},
        {paths("a.tga", {"--fov", "wide"}), "No valid number argument for flag: --fov"},
        {paths("a.tga", {"--time", "0"}), ""},
        {paths("a.tga", {"--time", "1e6"}), ""},
        {paths("a.tga", {"--time", "-1"}), "Value out of range for flag --time: -1 (accepted: at least 0)"},
        {paths("a.tga", {"--time", "-1e-07"}), "Value out of range for flag --time: -1e-07 (accepted: at least 0)"},
        {paths("a.tga", {"--time", "inf"}), "Value out of range for flag --time: inf (accepted: at least 0)"},
        {paths("a.tga", {"--time", "nan"}), "Value out of range for flag --time: nan (accepted: at least 0)"},
        {paths("a.tga", {"--time", "soon"}), "No valid number argument for flag: --time"},
        {paths("a.tga", {"--time"}), "Flag requires an argument: --time"},
        {paths("a.tga", {"--lighting", "baked", "--texture-filter", "game"}), ""},
        {paths("a.tga", {"--lighting", "full", "--texture-filter", "nearest"}), ""},
        {paths("a.tga", {"--texture-filter", "nearest"}), ""},
        {paths("a.tga", {"--texture-filter", "game"}),
         "Value out of range for flag --texture-filter: game (accepted: nearest with --lighting traced)"},
        {paths("a.tga", {"--lighting", "baked", "--texture-filter", "linear"}),
         "Value out of range for flag --texture-filter: linear (accepted: game, nearest)"},
        {paths("a.tga", {"--lighting", "baked", "--texture-filter"}), "Flag requires an argument: --texture-filter"},
        {paths("a.tga", {"--view", "-1100 391 -57 15 327"}), ""},
        {paths("a.tga", {"--view", "1,2,3,4,5,6"}), ""},
        {paths("a.tga", {"--view", " 1, 2  3 ,4 5 "}), ""},
        {paths("a.tga", {"--view", "1 2 3 4"}), "No valid view for flag --view: 1 2 3 4" + view},
        {paths("a.tga", {"--view", "1 2 3 4 5 6 7"}), "No valid view for flag --view: 1 2 3 4 5 6 7" + view},
        {paths("a.tga", {"--view", "1 2 3 4 5x"}), "No valid view for flag --view: 1 2 3 4 5x" + view},
        {paths("a.tga", {"--view", "1 2 3 4 inf"}), "No valid view for flag --view: 1 2 3 4 inf" + view},
        {paths("a.tga", {"--view", "-i"}), "No valid view for flag --view: -i" + view},
        {paths("a.tga", {"--view", ""}), "No valid view for flag --view: " + view},
        {paths("a.tga", {"--view"}), "Flag requires an argument: --view"},
        {paths("a_{camera}.tga", {"-a"}), ""},
        {paths("a.tga", {"--all-cameras"}), "--all-cameras needs {camera} in --output"},
        {{"-i", "m.bsp", "-a", "-l"}, ""},
        {paths("a.tga", {"--shard", "3/4"}), ""},
        {paths("a.tga", {"--shard", "4/4"}), ""},
        {paths("a.tga", {"--shard", "0/4"}), "No valid shard for flag --shard: 0/4" + shard},
        {paths("a.tga", {"--shard", "5/4"}), "No valid shard for flag --shard: 5/4" + shard},
        {paths("a.tga", {"--shard", "1/0"}), "No valid shard for flag --shard: 1/0" + shard},
        {paths("a.tga", {"--shard", "-1/4"}), "Flag requires an argument: --shard"},
        {paths("a.tga", {"--shard", "1/4x"}), "No valid shard for flag --shard: 1/4x" + shard},
        {paths("a.tga", {"--shard", "1 /4"}), "No valid shard for flag --shard: 1 /4" + shard},
        {paths("a.tga", {"--shard", "99999999999/99999999999"}),
         "No valid shard for flag --shard: 99999999999/99999999999" + shard},
        // Each option is checked on its own before the options that bear on
        // each other: the size, the format, {camera}.
        {paths("a.gif", {"--shard", "0/1"}), "No valid shard for flag --shard: 0/1" + shard},
        {paths("a.png", {"-w", "0", "-j", "0"}), range("threads", "0", "1 to 1024")},
        {paths("a.gif", {"-w", "40000", "-h", "40000"}),
         "Image too large: --width 40000 and --height 40000 need 6400000000 bytes (accepted: below 2147483648 "
         "bytes)"},
        {paths("a.gif", {"-a"}), "Unknown picture format for --output a.gif" + formats},
        {paths("a.png", {"-a", "-w", "0"}), range("width", "0", "1 to 65535 for PNG pictures")},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& t : row.tokens) line += " [" + t + "]";
        SCOPED_TRACE("command line:" + line);
        Options options;
        const Status r = parseInto(options, row.tokens);
        // The expected code follows from the message, so a row cannot ask for a failure without
        // also naming its text.
        EXPECT_EQ(r.code, row.message.empty() ? Status::Code::ok : Status::Code::invalid);
        EXPECT_EQ(r.message, row.message.empty() ? "" : "Parse failed: " + row.message);
    }
}

// Sets many options in one parse, then parses a bare command line into the same object to see that
// each of them returns to its default.
TEST(Options, ViewShardAndFormatValues) {
    Options options;
    // The view mixes a comma and spaces as separators and gives the optional sixth number, so the
    // roll is 9 and not left to a default. -c 3 is there to be overruled by the view.
    ASSERT_EQ(parseInto(options, {"-i", "m.bsp", "-o", "a.jpeg", "--view", "-1100,391 -57.5 15 327 9", "--fov", "90",
                                  "-c", "3", "--shard", "2/16", "-q", "--quality", "100"})
                  .code,
              Status::Code::ok);
    EXPECT_EQ(options.format, PictureFormat::jpeg);
    // Stops the test if there is no view, since the lines below reach through the optional.
    ASSERT_TRUE(options.view);
    // The first three numbers are the position and the last three the angles. -57.5 is exact in
    // binary, so comparing for equality is sound.
    EXPECT_EQ(options.view->origin, Vec3(-1100, 391, -57.5f));
    EXPECT_EQ(options.view->mangle, Vec3(15, 327, 9));
    EXPECT_EQ(options.fov, 90.0f);
    EXPECT_EQ(options.shard.index, 2);
    EXPECT_EQ(options.shard.count, 16);
    EXPECT_TRUE(options.quiet);
    // The view is then the only camera.
    EXPECT_EQ(options.camera, 0);
    EXPECT_EQ(options.quality, 100);

    // The format is worked out anew from out.tga, and the view, shard, quiet and quality values of
    // the first command line must all be gone.
    ASSERT_EQ(parseInto(options, withPaths({})).code, Status::Code::ok);
    EXPECT_EQ(options.format, PictureFormat::tga);
    EXPECT_FALSE(options.view);
    EXPECT_FALSE(options.fov);
    EXPECT_FALSE(options.allCameras);
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.shard.index, 1);
    EXPECT_EQ(options.shard.count, 1);
    EXPECT_EQ(options.quality, 90);
}

// A hint is a suggestion for a word the parser could not place. It either names a flag of similar
// spelling or explains that a value is not attached with an equals sign.
TEST(Options, MistypedFlagHints) {
    struct Row {
        const char* token;
        const char* hint;
    };
    // With an equals sign the part before it decides. A known flag that takes a value gets its
    // value repeated as the next word, spaces included; a switch such as --quiet is said to take
    // none; and a misspelt name gets only the spelling hint, without the value. A long name behind
    // a single dash still counts, but a word without a dash gives no hint, however close it is.
    const Row rows[] = {
        {"--lightning", "Did you mean --lighting?"},
        {"-lighting", "Did you mean --lighting?"},
        {"--hlep", "Did you mean --help?"},
        {"--Width", "Did you mean --width?"},
        {"--occlusion-strenght", "Did you mean --occlusion-strength?"},
        {"--no-model", "Did you mean --no-models?"},
        {"--verison", "Did you mean --version?"},
        {"--width=640", "A flag's value is the next word: --width 640"},
        {"-w=640", "A flag's value is the next word: -w 640"},
        {"--lighting=baked", "A flag's value is the next word: --lighting baked"},
        {"--view=-1 2 3 4 5", "A flag's value is the next word: --view -1 2 3 4 5"},
        {"--quiet=yes", "--quiet takes no value"},
        {"--lightning=baked", "Did you mean --lighting?"},
        // Nothing close, or too short to tell.
        {"--colour", ""},
        {"--xy", ""},
        {"-x", ""},
        {"-W", ""},
        {"--", ""},
        {"-", ""},
        {"lighting", ""},
        {"out.png", ""},
        {"--=3", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        EXPECT_EQ(mistypedFlagHint(row.token), row.hint);
    }
    // The hint comes with the parse failure of the unparsed token only.
    Options options;
    std::string hint;
    // The argv is built by hand here because parseInto has no way to pass the hint pointer on. No
    // output is named either, yet the unparsed word is what gets reported, as that check comes
    // before the one for paths.
    std::vector<std::string> storage{"levelray", "-i", "m.bsp", "--lightning", "baked"};
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    // No closing null is added to this argv, so its size is argc as it stands. Appending one would
    // make the count too high by one. Both --lightning and baked are left over, and the first of
    // them is named.
    EXPECT_EQ(options.parse(int(argv.size()), argv.data(), &hint).message,
              "Parse failed: Unparsed argument: --lightning");
    EXPECT_EQ(hint, "Did you mean --lighting?");
    // Here both flags are spelt correctly and the fault is that --width has no usable value, so
    // the parse fails but there is nothing to hint at.
    storage = {"levelray", "-i", "m.bsp", "-o", "x.tga", "--width", "--height"};
    // The old pointers refer to strings that have just been replaced, so they must go before new
    // ones are collected.
    argv.clear();
    for (std::string& s : storage) argv.push_back(&s[0]);
    // Emptied so that the hint of the first call cannot be mistaken for one from the second.
    hint.clear();
    EXPECT_EQ(options.parse(int(argv.size()), argv.data(), &hint).code, Status::Code::invalid);
    EXPECT_EQ(hint, "");
}

// As with --help, the missing output does not matter, but a leftover word still turns the request
// into a parse failure.
TEST(Options, VersionStopsLikeHelp) {
    Options options;
    const Status r = parseInto(options, {"-i", "m.bsp", "--version"});
    EXPECT_EQ(r.code, Status::Code::usage);
    EXPECT_EQ(r.message, std::string("levelray ") + LEVELRAY_VERSION);
    EXPECT_EQ(parseInto(options, {"--version", "extra"}).message, "Parse failed: Unparsed argument: extra");
}

// optionDocs describes the options as data. The test samples a few entries: input must come first,
// and three others are looked up by name, so their position is free.
TEST(Options, DocsFollowTheTable) {
    const std::vector<OptionDoc> docs = optionDocs();
    // front() on an empty vector is undefined, so the test has to stop here if nothing came back.
    ASSERT_GE(docs.size(), 2u);
    EXPECT_EQ(docs.front().name, "input");
    EXPECT_TRUE(docs.front().required);
    EXPECT_EQ(docs.front().shortName, 'i');
    // Records which entries the loop met. Without these, an option missing from the docs would
    // skip its checks and the test would still pass.
    bool lighting = false, game = false, width = false;
    for (const OptionDoc& doc : docs) {
        if (doc.name == "lighting") {
            lighting = true;
            EXPECT_EQ(doc.value, OptionValue::choice);
            // The extra parentheses are needed because the preprocessor would otherwise split the
            // braced list at its commas into several macro arguments.
            EXPECT_EQ(doc.choices, (std::vector<std::string>{"traced", "baked", "full"}));
            EXPECT_EQ(doc.byDefault, "traced");
        }
        if (doc.name == "game") {
            game = true;
            EXPECT_EQ(doc.value, OptionValue::folder);
            EXPECT_EQ(doc.byDefault, "");
        }
        if (doc.name == "width") {
            width = true;
            EXPECT_EQ(doc.type, "integer");
            // The default is text here and the number 320 in DefaultsTable, so a new default width
            // has to be changed in both places.
            EXPECT_EQ(doc.byDefault, "320");
        }
    }
    EXPECT_TRUE(lighting && game && width);
}

}  // namespace levelray
