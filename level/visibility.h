#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "light/leaf_visibility.h"

namespace levelray {

class ByteSource;

// The world's leaves and their visibility from a level file, or null when
// the file has none, they are damaged or they would take more than
// `maxBytes` (the full lighting then tests every light at every point).
// Version 29 and BSP2 files.
std::shared_ptr<const LeafVisibility> readLeafVisibility(const ByteSource& file, int64_t maxBytes);

}  // namespace levelray
