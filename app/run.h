#pragma once

#include "app/options.h"
#include "app/report.h"

namespace levelray {

// The whole program: parse, then run; returns the exit code.
int runProgram(int argc, char** argv);

// The run of a parsed command line: plans it, lists cameras or renders,
// telling `report` every outcome; returns the exit code.
int runParsed(const Options& options, Reporter& report);

// --game DIR: a folder that holds progs/ or pak0.pak ("Could not open game
// folder: DIR: REASON", "Not a game folder: DIR holds neither progs/ nor
// pak0.pak"); an empty name passes.
Status checkGameFolder(const std::string& game);

}  // namespace levelray
