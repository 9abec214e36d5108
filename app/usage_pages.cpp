/*
 * Builds two texts in memory from the option table: a roff manual page and a bash completion
 * script. In the manual page, plain text such as names, descriptions and defaults goes through
 * roffText on its way in, while strings already written as roff are appended as they are; mixing
 * the two up would print escapes or lose them. The completion script sorts the options by the kind
 * of value they take and turns each kind into arms of a shell case statement. Nothing is kept
 * between calls.
 */
#include "app/usage_pages.h"

namespace levelray {

// The text is taken to begin at the start of a line. Where it lands mid-line instead, the guard
// does no harm, as \& prints nothing. For example ".5-x" becomes "\&.5\-x".
std::string roffText(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // The guard goes in before the character itself. An apostrophe needs it as much as a dot,
        // since roff reads both as the start of a request.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // A newline is copied like other characters but arms the guard again for the next line.
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

namespace {

// Ends by switching to roman, not to the font in use before, so these pieces are set side by side
// and not nested.
std::string bold(const std::string& text) { return "\\fB" + roffText(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + roffText(text) + "\\fR"; }

// "--width, -w integer" as the option's heading.
std::string heading(const OptionDoc& option) {
    // For width, w and integer this gives "\fB\-\-width\fR, \fB\-w\fR \fIinteger\fR". A zero
    // shortName or an empty type leaves its part out along with the separator.
    std::string text = bold("--" + option.name);
    if (option.shortName) text += ", " + bold(std::string("-") + option.shortName);
    if (!option.type.empty()) text += " " + italic(option.type);
    return text;
}

// Plain text, one string to a paragraph; manualPage escapes it, so hyphens and backslashes are
// written here unescaped, unlike in the synopsis and the examples.
const char* const description[] = {
    "levelray ray traces a still picture of a compiled Quake 1 level (a BSP file) and writes it as a TGA, PNG, "
    "JPEG or WebP picture, from one of the level's intermission cameras or any viewpoint given on the command "
    "line. With --lighting traced the level's light entities are traced with soft shadows and ambient "
    "occlusion; with --lighting baked the picture shows the light the level's compiler baked into it, as the "
    "game does; with --lighting full the compiler's light is computed by rays. In baked and full lighting the "
    "level's fog and its monsters, items and torches (from the game's model files, --game) are drawn.",
    "Given a folder or a PAK, ZIP, PK3 or 7z archive, levelray renders every level in it; --output then holds "
    "{level} (the level's file name without its extension) or {path} (its path inside the input), and "
    "{camera} with --all-cameras. --manifest and --gallery record the pictures of such a run.",
    "A flag's value is the next word (--width 640, not --width=640); a repeated flag is parsed again and the "
    "last one wins.",
};

}  // namespace

std::string manualPage(const std::vector<OptionDoc>& options, const std::string& version) {
    std::string page;
    // The version stands inside a quoted macro argument and roffText leaves double quotes alone,
    // so it must not contain one.
    page += ".TH LEVELRAY 1 \"\" \"" + roffText(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nlevelray \\- ray trace still pictures of compiled Quake 1 levels\n";
    page += ".SH SYNOPSIS\n";
    // Already roff, with fonts and hyphens escaped by hand; roffText would make the backslashes
    // print. \(aq is a straight apostrophe, which a shell accepts as a quote.
    const char* const forms[] = {
        "\\fBlevelray\\fR \\fB\\-\\-input\\fR \\fILEVEL\\fR \\fB\\-\\-output\\fR \\fIPICTURE\\fR [\\fIoptions\\fR]",
        "\\fBlevelray\\fR \\fB\\-\\-input\\fR \\fILEVEL\\fR \\fB\\-\\-camera\\-list\\fR",
        "\\fBlevelray\\fR \\fB\\-\\-input\\fR \\fIFOLDER\\-OR\\-ARCHIVE\\fR \\fB\\-\\-output\\fR "
        "\\fI\\(aqshots/{level}.jpg\\(aq\\fR [\\fIoptions\\fR]",
        "\\fBlevelray\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR",
    };
    for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i) {
        // Without a break roff would fill the forms into one running paragraph.
        if (i) page += ".br\n";
        page += std::string(forms[i]) + "\n";
    }
    page += ".SH DESCRIPTION\n";
    for (size_t i = 0; i < sizeof description / sizeof description[0]; ++i)
        page += (i ? ".PP\n" : "") + roffText(description[i]) + "\n";
    page += ".SH OPTIONS\n";
    for (const OptionDoc& option : options) {
        // .TP takes the next line as the tag and what follows as its indented body, so the heading
        // must stay on one line of its own. The default joins the end of the description's last
        // line.
        page += ".TP\n" + heading(option) + "\n" + roffText(option.description);
        if (!option.byDefault.empty()) page += " (default: " + roffText(option.byDefault) + ")";
        page += "\n";
    }
    // .PP ends the indent of the last option, so the note does not read as part of it.
    page += ".PP\nNote that \\fB\\-h\\fR is the short form of \\fB\\-\\-height\\fR, not of \\fB\\-\\-help\\fR.\n";
    page += ".SH EXIT STATUS\n";
    page += "0 when every picture was written, the camera count printed, or the usage text or version "
            "printed (skipped levels do not fail); 1 for a command\\-line error, a level that cannot be "
            "read, an output that cannot be written, or, in a run over a folder or archive, any level that "
            "failed.\n";
    // .nf turns filling off so that each example keeps its own line; .fi below must turn it on
    // again.
    page += ".SH EXAMPLES\n.nf\n";
    const char* const examples[] = {
        "levelray \\-i e1m1.bsp \\-o e1m1.png \\-w 1280 \\-h 720 \\-j 8",
        "levelray \\-i e1m1.bsp \\-o e1m1.jpg \\-\\-lighting baked \\-\\-game quake/id1",
        "levelray \\-i id1/pak0.pak \\-o \\(aqshots/{level}.jpg\\(aq",
        "levelray \\-i downloads/ \\-o \\(aqsite/shots/{path}.jpg\\(aq \\-\\-gallery site/index.html",
        "levelray \\-i maps/ \\-l",
    };
    for (const char* example : examples) page += std::string(example) + "\n";
    page += ".fi\n";
    return page;
}

std::string bashCompletion(const std::vector<OptionDoc>& options) {
    std::string flags, files, folders, numbers, choices;
    // Gives a shell case pattern matching either spelling, such as "--width|-w". append joins such
    // patterns with the same bar, so one arm can serve many options.
    auto spellings = [](const OptionDoc& option) {
        std::string text = "--" + option.name;
        if (option.shortName) text += std::string("|-") + option.shortName;
        return text;
    };
    auto append = [](std::string& list, const std::string& words) { list += (list.empty() ? "" : "|") + words; };
    for (const OptionDoc& option : options) {
        flags += (flags.empty() ? "" : " ") + std::string("--") + option.name;
        if (option.shortName) flags += std::string(" -") + option.shortName;
        // Decides what is offered after a flag. One without a value gets no arm, so the word after
        // it is completed as if no flag stood before it.
        switch (option.value) {
            case OptionValue::none: break;
            case OptionValue::path: append(files, spellings(option)); break;
            case OptionValue::folder: append(folders, spellings(option)); break;
            // Numbers and free text share one arm that returns with an empty reply: nothing can be
            // suggested, and file names would mislead.
            case OptionValue::number:
            case OptionValue::text: append(numbers, spellings(option)); break;
            // Each choice option needs an arm of its own, as its words differ: choices a and b
            // give compgen -W 'a b'. The words are split at spaces inside single quotes, so a
            // choice may contain neither.
            case OptionValue::choice: {
                std::string words;
                for (const std::string& c : option.choices) words += (words.empty() ? "" : " ") + c;
                choices += "        " + spellings(option) + ")\n            mapfile -t COMPREPLY < <(compgen -W '" +
                           words + "' -- \"$cur\")\n            return ;;\n";
                break;
            }
        }
    }
    // The arms test the previous word and return, so a flag's value is settled before the current
    // word is looked at. prev stays empty when there is no word before.
    std::string text =
        "# bash completion for levelray; made from the program's option table when it is built.\n"
        "_levelray()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
        "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    case $prev in\n" +
        choices;
    // An arm with an empty pattern would be a syntax error in bash, so a list with no options
    // writes none. The filenames option has readline treat the replies as paths, adding a slash to
    // folders, for instance.
    if (!files.empty())
        text += "        " + files +
                ")\n            compopt -o filenames 2>/dev/null\n"
                "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n            return ;;\n";
    if (!folders.empty())
        text += "        " + folders +
                ")\n            compopt -o filenames 2>/dev/null\n"
                "            mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n            return ;;\n";
    if (!numbers.empty()) text += "        " + numbers + ")\n            return ;;\n";
    // Reached only when no arm returned: a word beginning with a hyphen is completed from the
    // flags, any other as a file name.
    text += "    esac\n"
            "    if [[ $cur == -* ]]; then\n"
            "        mapfile -t COMPREPLY < <(compgen -W '" + flags + "' -- \"$cur\")\n"
            "    else\n"
            "        compopt -o filenames 2>/dev/null\n"
            "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
            "    fi\n"
            "}\n"
            "complete -F _levelray levelray\n";
    return text;
}

}  // namespace levelray
