#pragma once

#include <cstdint>

namespace levelray {

namespace util {

// The finaliser of splitmix64: neighbouring inputs get unrelated outputs,
// for seeds, hash keys and order-free hashes of sets.
constexpr uint64_t mix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace util

}  // namespace levelray
