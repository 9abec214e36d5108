#pragma once

#include "app/options.h"

namespace levelray {

// Opens the output (unless only cameras are listed), loads the level,
// applies --ambient, lists cameras or hands on to the render run.
int runLevel(const Options& options);

}  // namespace levelray
