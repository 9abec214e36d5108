/*
 * Turns a command line into typed option values and builds the usage text. ArgParser::parse resets
 * its arguments, then offers the current token to them until one takes it; Arg::tryParse calls the
 * virtual parse, which matches the token and hands over to the takeValue overload for the value's
 * type. The consumed count drives the loop: zero with an ok status means the token belongs to
 * another argument, while a failed status ends parsing at once.
 */
#include "util/args.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/convert.h"

namespace levelray {

namespace util {

namespace {

constexpr size_t wrapWidth = 60;
const char* const wrapBreak = "\n\t";

// Breaks after the last space before column 60; the space stays at the end of its line.
void appendWrapped(std::string& text, const std::string& words) {
    size_t lineStart = 0;
    size_t column = 0;
    bool spaceSeen = false;
    size_t lastSpace = 0;  // index of the last space on the current line
    for (size_t i = 0; i < words.size(); ++i) {
        ++column;
        // A space never triggers a break itself: one in column 60 stays on the line, and the next
        // other character breaks after it.
        if (words[i] == ' ') {
            spaceSeen = true;
            lastSpace = i;
        } else if (column >= wrapWidth) {
            // A line without any space is cut hard before this character.
            const size_t cut = spaceSeen ? lastSpace + 1 : i;
            text.append(words, lineStart, cut - lineStart);
            text += wrapBreak;
            lineStart = cut;
            // The characters from cut up to i already belong to the new line. With the last space
            // at index 55 and i at 59, cut is 56 and column restarts at 4; after a hard cut it
            // restarts at 1.
            column = i + 1 - cut;
            spaceSeen = false;
        }
    }
    text.append(words, lineStart, std::string::npos);
}

const char* tokenText(const char* token) { return token ? token : ""; }

}  // namespace

Arg::Arg(std::string name_, char shortName_, bool required_, std::string description_)
    : name(std::move(name_)), description(std::move(description_)), shortName(shortName_), required(required_) {}

bool Arg::matches(const char* token) const {
    if (!token || token[0] != '-') return false;
    // With a short name, any token without a second dash is decided here: it must be exactly two
    // characters, so "-xy" does not match x, and a lone "-" fails on its terminator.
    if (shortName != 0 && token[1] != '-') return token[1] == shortName && token[2] == '\0';
    return token[1] == '-' && name == token + 2;
}

Status Arg::tryParse(int32_t count, const char* const* argv, int32_t& consumed) {
    consumed = 0;
    Status status = parse(count, argv, consumed);
    // Keyed on consumed, not on the status: the takeValue overloads set consumed only on success,
    // so an option with a bad value is not marked as given.
    if (consumed > 0) given = true;
    return status;
}

std::string Arg::shortUsage() const {
    std::string text = required ? "(" : "[";
    text += "--";
    text += name;
    if (shortName != 0) {
        text += "|-";
        text += shortName;
    }
    if (required) text += ")";
    const std::string type = typeName();
    if (!type.empty()) {
        text += " <";
        text += type;
        text += ">";
    }
    if (!required) text += "]";
    return text;
}

void Arg::longUsage(std::string& text) const {
    text += "--";
    text += name;
    if (shortName != 0) {
        text += ", -";
        text += shortName;
    }
    if (!required && showDefault && !typeName().empty()) {
        text += " (defaults to ";
        appendDefault(text);
        text += ")";
    }
    text += wrapBreak;
    appendWrapped(text, description);
}

// Members are initialised in declaration order, value before defaultValue, so value copies the
// parameter before it is moved from. Swapping the two fields in the class would break this.
template <typename T>
ValueArg<T>::ValueArg(std::string name_, char shortName_, T defaultValue_, bool required_, std::string description_)
    : Arg(std::move(name_), shortName_, required_, std::move(description_)),
      value(defaultValue_),
      defaultValue(std::move(defaultValue_)) {}

template <typename T>
void ValueArg<T>::reset() {
    value = defaultValue;
}

namespace {

Status missingValue(const char* flag) { return Status::invalid(std::string("Flag requires an argument: ") + flag); }

// Per-type behaviour, chosen by overload. argv[0] is the flag token, already matched.
Status takeValue(std::string& value, const Arg& arg, int32_t count, const char* const* argv, int32_t& consumed) {
    // The dash test is for strings alone; the number overloads pass "-5" on to the converter. An
    // empty argument counts as a value.
    if (count < 2 || !argv[1] || (argv[1][0] == '-' && !arg.valueMayBeginWithDash)) return missingValue(argv[0]);
    value = argv[1];
    consumed = 2;
    return Status();
}

Status takeValue(int& value, const Arg&, int32_t count, const char* const* argv, int32_t& consumed) {
    if (count < 2) return missingValue(argv[0]);
    int32_t converted = 0;
    // A null argv[1] is rejected by the converter, so it needs no test here. Trailing text is
    // ignored: "12abc" gives 12.
    if (!parseInt32(argv[1], converted))
        return Status::invalid(std::string("No valid integer argument for flag: ") + argv[0]);
    value = converted;
    consumed = 2;
    return Status();
}

Status takeValue(float& value, const Arg& arg, int32_t count, const char* const* argv, int32_t& consumed) {
    if (count < 2) return missingValue(argv[0]);
    float converted = 0.0f;
    if (!parseFloat(argv[1], converted))
        return Status::invalid(std::string("No valid number argument for flag: ") + argv[0]);
    // No setting means anything at NaN or an infinity: a white or black
    // picture that looks like a result.
    if (!std::isfinite(converted)) {
        // Words such as "inf" and "nan" get here, because strtof converts them without a range
        // error; "1e50" sets ERANGE and has already failed above.
        char shown[16];
        std::snprintf(shown, sizeof shown, "%g", static_cast<double>(converted));
        return Status::invalid("Value out of range for flag --" + arg.name + ": " + shown +
                               " (accepted: " + (arg.accepted.empty() ? "finite numbers" : arg.accepted) + ")");
    }
    value = converted;
    consumed = 2;
    return Status();
}

// A flag takes no value and cannot be switched off.
Status takeValue(bool& value, const Arg&, int32_t, const char* const*, int32_t& consumed) {
    value = true;
    consumed = 1;
    return Status();
}

// The parameter only selects the overload. The empty name for bool makes the usage text leave out
// both the value placeholder and the default.
const char* typeNameOf(const std::string&) { return "string"; }
const char* typeNameOf(const int&) { return "integer"; }
const char* typeNameOf(const float&) { return "number"; }
const char* typeNameOf(const bool&) { return ""; }

void appendValue(std::string& text, const std::string& value) { text += value; }

void appendValue(std::string& text, const int& value) {
    // The longest int, -2147483648, needs 11 characters and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    text += buffer;
}

void appendValue(std::string& text, const float& value) {
    // The largest float prints 39 digits before the point.
    char buffer[64];
    // One decimal is kept, so a default of 0.04 is shown as 0.0.
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
    text += buffer;
}

void appendValue(std::string&, const bool&) {}

}  // namespace

template <typename T>
Status ValueArg<T>::parse(int32_t count, const char* const* argv, int32_t& consumed) {
    consumed = 0;
    if (count < 1 || !matches(argv[0])) return Status();
    return takeValue(value, *this, count, argv, consumed);
}

template <typename T>
std::string ValueArg<T>::typeName() const {
    return typeNameOf(defaultValue);
}

template <typename T>
void ValueArg<T>::appendDefault(std::string& text) const {
    appendValue(text, defaultValue);
}

// The member templates are defined in this file, and the header declares these instantiations
// extern. Another type needs a line here and there, plus its own takeValue, typeNameOf and
// appendValue overloads.
template class ValueArg<std::string>;
template class ValueArg<int>;
template class ValueArg<float>;
template class ValueArg<bool>;

Status ArgParser::parse(int argc, const char* const* argv) {
    // Resetting first keeps values of an earlier parse from leaking into this one. The index is
    // tested before it is decremented, so an empty list ends the loop at once without wrapping
    // below zero.
    for (size_t k = args.size(); k-- > 0;) {
        args[k]->given = false;
        args[k]->reset();
    }
    int i = 1;
    while (i < argc) {
        bool taken = false;
        // Searching backwards means that of two arguments matching the same token, the one
        // registered later takes it. A repeated option overwrites its value, so its last
        // occurrence wins.
        for (size_t k = args.size(); k-- > 0;) {
            int32_t consumed = 0;
            Status status = args[k]->tryParse(argc - i, argv + i, consumed);
            // Arguments taken before the failure keep their parsed values; nothing is rolled back.
            if (!status.ok()) return status;
            if (consumed > 0) {
                i += consumed;
                taken = true;
                break;
            }
        }
        if (!taken) return Status::invalid(std::string("Unparsed argument: ") + tokenText(argv[i]));
    }
    return Status();
}

std::string ArgParser::usage(const std::string& programName) const {
    std::string text = programName;
    for (const Arg* arg : args) {
        text += ' ';
        text += arg->shortUsage();
    }
    text += "\n\n";
    for (const Arg* arg : args) {
        arg->longUsage(text);
        text += "\n\n";
    }
    return text;
}

}  // namespace util

}  // namespace levelray
