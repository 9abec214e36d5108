#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace levelray {

namespace util {

class Arg {
public:
    std::string name;
    std::string description;
    char shortName = 0;  // 0: no short form
    // Shown as required in the usage text (in parentheses, without a
    // default); the program's option table checks it with its own message.
    bool required = false;
    // A string value may begin with '-' (for example "-1 2 3"); otherwise
    // such a token is taken as the next flag and the value as missing.
    bool valueMayBeginWithDash = false;
    bool given = false;
    // False for an option without a default: the usage text shows none.
    bool showDefault = true;
    // The range of a number option as its messages word it ("1 to 179");
    // empty for one that takes any finite number.
    std::string accepted;

    Arg(std::string name, char shortName, bool required, std::string description);
    virtual ~Arg() = default;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    virtual void reset() = 0;
    // argv[0] is the token to look at; count (at least 1) runs to the end of
    // the command line. Sets consumed to the tokens taken: 0 when the token
    // is not this argument (or on an error), 1 for a flag, 2 with its value.
    virtual Status parse(int32_t count, const char* const* argv, int32_t& consumed) = 0;
    virtual std::string typeName() const = 0;
    virtual void appendDefault(std::string& text) const = 0;

    bool matches(const char* token) const;
    Status tryParse(int32_t count, const char* const* argv, int32_t& consumed);
    std::string shortUsage() const;
    void longUsage(std::string& text) const;
};

// Exists for std::string, int, float and bool.
template <typename T>
class ValueArg : public Arg {
public:
    T value;
    T defaultValue;

    ValueArg(std::string name, char shortName, T defaultValue, bool required, std::string description);

    void reset() override;
    Status parse(int32_t count, const char* const* argv, int32_t& consumed) override;
    std::string typeName() const override;
    void appendDefault(std::string& text) const override;
};

extern template class ValueArg<std::string>;
extern template class ValueArg<int>;
extern template class ValueArg<float>;
extern template class ValueArg<bool>;

class ArgParser {
public:
    // The handle owns the argument; it must outlive every use of the parser.
    template <typename T>
    std::unique_ptr<ValueArg<T>> add(std::string name, char shortName, T defaultValue, bool required,
                                     std::string description) {
        auto arg = std::make_unique<ValueArg<T>>(std::move(name), shortName, std::move(defaultValue), required,
                                                 std::move(description));
        args.push_back(arg.get());
        return arg;
    }

    // Registers an argument owned by the caller, who keeps it alive.
    void add(Arg* arg) { args.push_back(arg); }

    // argv[0] is the program name and is skipped.
    // Failures are Status::Code::invalid with the parser's message.
    Status parse(int argc, const char* const* argv);
    std::string usage(const std::string& programName) const;

private:
    std::vector<Arg*> args;  // registration order, not owned
};

}  // namespace util

}  // namespace levelray
