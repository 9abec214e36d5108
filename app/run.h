#pragma once

#include "app/options.h"
#include "app/report.h"

namespace levelray {

// The whole program: parse, then run; returns the exit code.
int runProgram(int argc, char** argv);

// The run of a parsed command line: plans it, lists cameras or renders,
// telling `report` every outcome; returns the exit code.
int runParsed(const Options& options, Reporter& report);

}  // namespace levelray
