#pragma once

#include "util/status.h"

namespace levelray {

// The whole program: parse, load, list cameras or render; returns the exit code.
int runProgram(int argc, char** argv);

// The one place that prints an outcome: the message (a failure or the usage
// text) on its own line, if there is one; returns the exit code.
int printStatus(const Status& status);

class OutputFile;
// The failure of a write to out: "Could not write to file: <target>: <reason>".
Status writeFailure(const OutputFile& out);

}  // namespace levelray
