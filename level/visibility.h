#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geometry/leaf_visibility.h"

namespace levelray {

// The world's leaves and their visibility from a level file held in memory,
// or null when the file has none or they are damaged (the full lighting then
// tests every light at every point). Version 29 and BSP2 files.
std::shared_ptr<const LeafVisibility> readLeafVisibility(const uint8_t* bytes, size_t length);

}  // namespace levelray
