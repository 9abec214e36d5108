/*
 * Runs hand-written command lines through the argument parser and compares the status, its message
 * and the values left in the arguments, then checks the usage texts and the two number converters
 * directly. A fixture registers a fixed set of arguments on one parser; its run method turns
 * tokens into an argv, and the tests read the results back from the argument objects. The table
 * test builds a new fixture for each row, while the tests of resets, huge lines and dashes parse
 * repeatedly on one fixture, so their later checks also rely on each parse starting again from the
 * defaults.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "util/args.h"
#include "util/convert.h"

namespace levelray {

namespace {

// A small option set with one argument of each kind and both name forms.
struct ParserFixture {
    // Must stay the first member: members initialise in declaration order, and the initialisers
    // below all call add on it.
    util::ArgParser parser;
    // The only argument here added with true as its fourth value, yet the table's empty command
    // line parses without error, so parse itself does not insist on it.
    std::unique_ptr<util::ValueArg<std::string>> input = parser.add<std::string>("input", 'i', "", true, "Level");
    std::unique_ptr<util::ValueArg<int>> width = parser.add<int>("width", 'w', 320, false, "Width");
    // A short name of 0 means there is only the long form.
    std::unique_ptr<util::ValueArg<int>> occlusion = parser.add<int>("occlusion", 0, 32, false, "Rays");
    std::unique_ptr<util::ValueArg<float>> gamma = parser.add<float>("gamma", 0, 1.0f, false, "Gamma");
    std::unique_ptr<util::ValueArg<bool>> list = parser.add<bool>("camera-list", 'l', false, false, "List");
    std::unique_ptr<util::ValueArg<bool>> help = parser.add<bool>("help", 0, false, false, "Help");

    // Puts a program name before the tokens and a null pointer after them, and leaves that null
    // out of the count, as main receives its arguments. The pointers borrow from tokens, which
    // outlives the parse call.
    Status run(const std::vector<std::string>& tokens) {
        std::vector<const char*> argv{"prog"};
        for (const std::string& t : tokens) argv.push_back(t.c_str());
        argv.push_back(nullptr);
        return parser.parse(static_cast<int>(argv.size() - 1), argv.data());
    }
};

// Stricter than == on zeros and looser on NaN: 0.0f and -0.0f differ, two NaNs match. Without the
// sign check, the row that passes "-0" to --gamma would also accept a plain zero.
bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The defaults repeat those of ParserFixture, so a row spells out fields only up to the last one
// that changes. Change a default in one place and the other must follow.
struct Case {
    std::vector<std::string> tokens;
    std::string message;  // empty: the parse succeeds
    std::string input = "";
    int width = 320;
    int occlusion = 32;
    float gamma = 1.0f;
    bool list = false;
};

}  // namespace

TEST(ArgParser, CommandLineTable) {
    // Number parsing stops at the first character that does not fit: " \t+12abc" gives 12, "0x10"
    // gives 0 because x is no decimal digit, and "1e3" gives 1 as an integer. A number argument
    // takes the next token even if it starts with a dash, so "--occlusion -5" works, and
    // "--occlusion -w" fails as a bad integer and not as an absent value.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"-"}, "Unparsed argument: -"},
        {{"--"}, "Unparsed argument: --"},
        {{""}, "Unparsed argument: "},
        {{"word"}, "Unparsed argument: word"},
        {{"-wx", "5"}, "Unparsed argument: -wx"},
        {{"-W", "5"}, "Unparsed argument: -W"},
        {{"--wid", "5"}, "Unparsed argument: --wid"},
        {{"--width=5"}, "Unparsed argument: --width=5"},
        {{"-width", "5"}, "Unparsed argument: -width"},
        {{"--WIDTH", "5"}, "Unparsed argument: --WIDTH"},
        {{"--w", "5"}, "Unparsed argument: --w"},
        {{"-l", "word"}, "Unparsed argument: word", "", 320, 32, 1.0f, true},
        {{"--help", "extra"}, "Unparsed argument: extra"},
        // Integers: strtol with base 10, 32-bit range.
        {{"-w", "640"}, "", "", 640},
        {{"--width", "640"}, "", "", 640},
        {{"-w", "640", "--width", "800"}, "", "", 800},
        {{"-w"}, "Flag requires an argument: -w"},
        {{"--width"}, "Flag requires an argument: --width"},
        {{"--width", "abc"}, "No valid integer argument for flag: --width"},
        {{"-w", ""}, "No valid integer argument for flag: -w"},
        {{"-w", "   "}, "No valid integer argument for flag: -w"},
        {{"-w", "nan"}, "No valid integer argument for flag: -w"},
        {{"-w", "+"}, "No valid integer argument for flag: -w"},
        {{"-w", "2147483647"}, "", "", INT_MAX},
        {{"-w", "-2147483648"}, "", "", INT_MIN},
        {{"-w", "2147483648"}, "No valid integer argument for flag: -w"},
        {{"-w", "-2147483649"}, "No valid integer argument for flag: -w"},
        {{"-w", "99999999999999999999999"}, "No valid integer argument for flag: -w"},
        {{"-w", " \t+12abc"}, "", "", 12},
        {{"-w", "0x10"}, "", "", 0},
        {{"-w", "-0"}, "", "", 0},
        {{"-w", "1e3"}, "", "", 1},
        {{"--occlusion", "-5"}, "", "", 320, -5},
        {{"--occlusion", "-w"}, "No valid integer argument for flag: --occlusion"},
        // Numbers: strtof, range errors refused.
        {{"--gamma", "2.2x"}, "", "", 320, 32, 2.2f},
        {{"--gamma", " -0.5"}, "", "", 320, 32, -0.5f},
        {{"--gamma", "-0"}, "", "", 320, 32, -0.0f},
        // Not finite: refused with the range message, the default kept.
        {{"--gamma", "inf"}, "Value out of range for flag --gamma: inf (accepted: finite numbers)"},
        {{"--gamma", "-INFINITY"}, "Value out of range for flag --gamma: -inf (accepted: finite numbers)"},
        {{"--gamma", "nan"}, "Value out of range for flag --gamma: nan (accepted: finite numbers)"},
        {{"--gamma", "-nan(1)"}, "Value out of range for flag --gamma: -nan (accepted: finite numbers)"},
        {{"--gamma", "3.4028235e38"}, "", "", 320, 32, 3.4028235e38f},
        {{"--gamma", "x2"}, "No valid number argument for flag: --gamma"},
        {{"--gamma", ""}, "No valid number argument for flag: --gamma"},
        {{"--gamma", "1e40"}, "No valid number argument for flag: --gamma"},
        {{"--gamma", "-1e40"}, "No valid number argument for flag: --gamma"},
        {{"--gamma", "1e-50"}, "No valid number argument for flag: --gamma"},
        {{"--gamma"}, "Flag requires an argument: --gamma"},
        // Strings: the value must not begin with '-'.
        {{"-i", "e1m1.bsp"}, "", "e1m1.bsp"},
        {{"-i", ""}, "", ""},
        {{"-i"}, "Flag requires an argument: -i"},
        {{"-i", "-o"}, "Flag requires an argument: -i"},
        {{"--input", "-x.bsp"}, "Flag requires an argument: --input"},
        // The first failure ends the parse; earlier values stay.
        {{"-w", "640", "--gamma", "x", "-l"}, "No valid number argument for flag: --gamma", "", 640},
        {{"-l", "-w", "7", "-w"}, "Flag requires an argument: -w", "", 7, 32, 1.0f, true},
    };
    for (const Case& c : cases) {
        std::string line;
        // The brackets keep empty and blank tokens visible in a failure's trace.
        for (const std::string& t : c.tokens) line += " [" + t + "]";
        SCOPED_TRACE("command line:" + line);
        ParserFixture f;
        const Status r = f.run(c.tokens);
        EXPECT_EQ(r.ok(), c.message.empty());
        EXPECT_EQ(r.message, c.message);
        // Values are compared after failed parses too, which pins both that a refused value leaves
        // the old one in place and that arguments read before the failure keep theirs.
        EXPECT_EQ(f.input->value, c.input);
        EXPECT_EQ(f.width->value, c.width);
        EXPECT_EQ(f.occlusion->value, c.occlusion);
        EXPECT_TRUE(sameFloat(f.gamma->value, c.gamma)) << f.gamma->value;
        EXPECT_EQ(f.list->value, c.list);
    }
}

// The parses build on each other: the second has to follow one that set width and list, or its
// checks for cleared flags and restored defaults would prove nothing.
TEST(ArgParser, GivenAndResetPerParse) {
    ParserFixture f;
    // The stray word comes last, so both flags are already taken when the parse fails.
    Status r = f.run({"-w", "5", "-l", "bad"});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(f.width->given);
    EXPECT_TRUE(f.list->given);
    EXPECT_FALSE(f.gamma->given);

    r = f.run({"--gamma", "2"});
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(f.width->given);
    EXPECT_FALSE(f.list->given);
    EXPECT_TRUE(f.gamma->given);
    EXPECT_EQ(f.width->value, 320);
    EXPECT_FALSE(f.list->value);

    // An argument that fails to take its value is not given.
    r = f.run({"-w", "x"});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(f.width->given);
}

TEST(ArgParser, HugeCommandLines) {
    ParserFixture f;
    const std::string longToken(1 << 20, 'x');
    Status r = f.run({longToken});
    EXPECT_EQ(r.message, "Unparsed argument: " + longToken);

    r = f.run({"-i", longToken});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(f.input->value, longToken);

    // A 1 followed by about a million letters is still the integer 1, since the digits end at the
    // first x.
    r = f.run({"-w", "1" + longToken});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(f.width->value, 1);

    r = f.run({"-w", std::string(100000, '9')});
    EXPECT_EQ(r.message, "No valid integer argument for flag: -w");
    // Overflow while converting gives the "no valid number" message; the range message in the
    // table belongs to text that spells out an infinity or NaN.
    r = f.run({"--gamma", std::string(100000, '9')});
    EXPECT_EQ(r.message, "No valid number argument for flag: --gamma");

    std::vector<std::string> many;
    // The same flag 5000 times, with values 0 to 4999; the last one wins.
    for (int k = 0; k < 5000; ++k) {
        many.push_back("-w");
        many.push_back(std::to_string(k));
    }
    r = f.run(many);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(f.width->value, 4999);

    // Only the final value turns bad, so the pair before it, 4998, is what remains.
    many.back() = "oops";
    r = f.run(many);
    EXPECT_EQ(r.message, "No valid integer argument for flag: -w");
    EXPECT_EQ(f.width->value, 4998);
}

// A string that may begin with '-' takes such a token as its value; any
// other string takes it as the next flag and reports its own value missing.
TEST(ArgParser, StringValuesThatBeginWithADash) {
    ParserFixture f;
    // Added to the fixture's own parser, so that it is parsed alongside the other arguments.
    auto view = f.parser.add<std::string>("view", 0, "", false, "View");
    view->valueMayBeginWithDash = true;
    Status r = f.run({"--view", "-1 2 3 4 5", "-w", "7"});
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(view->value, "-1 2 3 4 5");
    EXPECT_EQ(f.width->value, 7);
    // Here "-w" is consumed as the text of --view and not as a flag, so width is back at its
    // default.
    r = f.run({"--view", "-w"});
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(view->value, "-w");
    EXPECT_EQ(f.width->value, 320);
    // Accepting a dash does not make the value optional: with no token left, the parse still
    // fails.
    r = f.run({"--view"});
    EXPECT_EQ(r.message, "Flag requires an argument: --view");
    r = f.run({"-i", "-1 2 3"});
    EXPECT_EQ(r.code, Status::Code::invalid);
    EXPECT_EQ(r.message, "Flag requires an argument: -i");
}

// An argument count of 0 leaves not even a program name to skip; the parse must succeed and keep
// the defaults.
TEST(ArgParser, NoProgramName) {
    ParserFixture f;
    const char* argv[] = {nullptr};
    EXPECT_TRUE(f.parser.parse(0, argv).ok());
    EXPECT_EQ(f.width->value, 320);
}

TEST(ArgParser, UsageForms) {
    util::ArgParser parser;
    auto name = parser.add<std::string>("name", 0, "anon", false, "Optional text");
    auto scale = parser.add<float>("scale", 's', -2.25f, false, "Scale");
    EXPECT_EQ(name->shortUsage(), "[--name <string>]");
    EXPECT_EQ(scale->shortUsage(), "[--scale|-s <number>]");
    // Arguments appear in the order they were added. The default is shown with one decimal: -2.25
    // is exact in binary and so a tie, which the expected text settles as -2.2, not -2.3.
    EXPECT_EQ(parser.usage("p"),
              "p [--name <string>] [--scale|-s <number>]\n\n"
              "--name (defaults to anon)\n\tOptional text\n\n"
              "--scale, -s (defaults to -2.2)\n\tScale\n\n");
}

TEST(ArgParser, WrapsLinesWithoutSpaces) {
    // Not met by the program's own texts; what matters is that no character is lost.
    util::ArgParser parser;
    // 130 characters without a space are cut into pieces of 59, 59 and 12.
    const std::string solid(130, 'x');
    // The space after 59 letters stays at the end of the first line, and the break follows it.
    const std::string edge = std::string(59, 'a') + " bbb";
    auto a = parser.add<bool>("a", 0, false, false, solid);
    auto b = parser.add<bool>("b", 0, false, false, edge);
    std::string text;
    a->longUsage(text);
    EXPECT_EQ(text, "--a\n\t" + std::string(59, 'x') + "\n\t" + std::string(59, 'x') + "\n\t" + std::string(12, 'x'));
    text.clear();
    b->longUsage(text);
    EXPECT_EQ(text, "--b\n\t" + std::string(59, 'a') + " \n\tbbb");
}

TEST(Convert, KeepsOutputOnFailure) {
    // Starting from 7 and not 0 shows up a failed conversion that writes a zero.
    int32_t i = 7;
    float f = 7.0f;
    EXPECT_FALSE(util::parseInt32("z", i));
    EXPECT_FALSE(util::parseInt32(nullptr, i));
    // 1e39 is above the largest float, about 3.4e38.
    EXPECT_FALSE(util::parseFloat("1e39", f));
    EXPECT_FALSE(util::parseFloat(nullptr, f));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(f, 7.0f);
    // A success after the failures shows that the output is written when the text is good; 350 is
    // exact as a float, so plain equality holds.
    EXPECT_TRUE(util::parseFloat("3.5e2", f));
    EXPECT_EQ(f, 350.0f);
}

}  // namespace levelray
