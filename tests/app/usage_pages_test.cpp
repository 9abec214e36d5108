/*
 * Checks the two texts made from the table of options: the manual page in roff and the completion
 * script for bash. The first test fixes how roffText escapes text, and the second relies on it to
 * find each option's name and description in the page.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/options.h"
#include "app/usage_pages.h"

namespace levelray {

TEST(UsagePages, RoffTextIsPrintedAsWritten) {
    EXPECT_EQ(roffText("--width 640"), "\\-\\-width 640");
    // A bare backslash would start a roff escape; \e is the escape that prints one.
    EXPECT_EQ(roffText("a\\b"), "a\\eb");
    // A line beginning with a dot or a quote would be a request.
    EXPECT_EQ(roffText(".tga or 'x'\n.png"), "\\&.tga or 'x'\n\\&.png");
    EXPECT_EQ(roffText("x.tga"), "x.tga");
}

TEST(UsagePages, EveryOptionOfTheTableIsInBoth) {
    const std::vector<OptionDoc> options = optionDocs();
    const std::string page = manualPage(options, "levelray 9.8.7");
    const std::string completion = bashCompletion(options);
    // A search backwards from position 0 can match only there, so the title line has to open the
    // page.
    EXPECT_EQ(page.rfind(".TH LEVELRAY 1 \"\" \"levelray 9.8.7\"", 0), 0u);
    for (const OptionDoc& option : options) {
        SCOPED_TRACE(option.name);
        EXPECT_NE(page.find(".TP\n\\fB" + roffText("--" + option.name) + "\\fR"), std::string::npos);
        EXPECT_NE(page.find(roffText(option.description)), std::string::npos);
        // A word of the list of flags.
        const std::string flag = "--" + option.name;
        // The flag is matched with a space or quote on each side, for the middle, start or end of
        // the list; a bare search for --width would also be met by a longer flag that begins with
        // it.
        EXPECT_TRUE(completion.find(" " + flag + " ") != std::string::npos ||
                    completion.find("'" + flag + " ") != std::string::npos ||
                    completion.find(" " + flag + "'") != std::string::npos);
        if (option.shortName) {
            EXPECT_NE(completion.find(std::string(" -") + option.shortName + " "), std::string::npos);
        }
    }
    EXPECT_NE(page.find("(default: 320)"), std::string::npos);
    EXPECT_NE(completion.find("compgen -W 'traced baked full'"), std::string::npos);
}

}  // namespace levelray
