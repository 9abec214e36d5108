#pragma once

#include <cstdint>

namespace levelray {

namespace util {

// A number no earlier call returned, never 0: an object takes one so that
// what a thread keeps for it cannot be mistaken for what it kept for an
// earlier object at the same address. Safe from any thread.
uint64_t newSerial();

}  // namespace util

}  // namespace levelray
