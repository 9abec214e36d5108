#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace levelray {

// Outcome of a step that can fail: the command line, loading a level,
// writing a picture. Each layer words the failure for its own context
// ("Unparsed argument: x" becomes "Parse failed: Unparsed argument: x" in
// app/); only the run's reporter prints (app/report.h).
struct Status {
    enum class Code : int32_t {
        ok = 0,
        usage,     // not a failure: the message is the usage text to show
        notFound,  // nothing to read at the named place
        invalid,   // the command line, or the named file, cannot be used
        failed,    // a sound request could not be carried out (a write)
    };

    Code code = Code::ok;
    std::string message;  // one line or the usage text, without a final newline

    Status() = default;
    Status(Code code_, std::string message_) : code(code_), message(std::move(message_)) {}

    static Status notFound(std::string message) { return {Code::notFound, std::move(message)}; }
    static Status invalid(std::string message) { return {Code::invalid, std::move(message)}; }
    static Status failed(std::string message) { return {Code::failed, std::move(message)}; }

    bool ok() const { return code == Code::ok; }
    // The same failure with context put before its message.
    Status within(const std::string& prefix) const { return {code, prefix + message}; }
    // 0 for success and the usage text, 1 for every failure.
    int exitCode() const { return code == Code::ok || code == Code::usage ? 0 : 1; }
};

}  // namespace levelray
