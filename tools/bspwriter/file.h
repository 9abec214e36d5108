#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelray {

namespace bspwriter {

// Writes `bytes` as the whole file at `path`; false when any of it fails.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bspwriter

}  // namespace levelray
