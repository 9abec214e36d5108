#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace levelray {

// The manual page (roff, for man(1)) and the bash completion, both made
// from the option table at build time (tools/write_usage_pages.cpp), so
// that neither drifts from --help.
std::string manualPage(const std::vector<OptionDoc>& options, const std::string& version);
std::string bashCompletion(const std::vector<OptionDoc>& options);

// Text as roff prints it literally: backslashes and hyphens escaped, and a
// line that would begin with a control character guarded.
std::string roffText(const std::string& text);

}  // namespace levelray
