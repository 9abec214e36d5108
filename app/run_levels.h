#pragma once

#include "app/options.h"
#include "app/report.h"
#include "app/run_plan.h"

namespace levelray {

// Loads each level of the plan in turn, lists its cameras or renders and
// writes its pictures, and releases it; every outcome goes to `report`.
// Returns the exit code.
int runLevels(const RunPlan& plan, const Options& options, Reporter& report);

}  // namespace levelray
