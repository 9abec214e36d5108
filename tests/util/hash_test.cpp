#include <gtest/gtest.h>

#include "util/hash.h"

namespace levelray {

// The first outputs of splitmix64 from state 0, whose state steps by the
// constant the finaliser adds: a wrong constant or shift changes them all.
TEST(Hash, Mix64GivesTheSplitmix64Sequence) {
    constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;
    EXPECT_EQ(util::mix64(0), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(util::mix64(kStep), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(util::mix64(2 * kStep), 0x06C45D188009454Full);
    static_assert(util::mix64(0) == 0xE220A8397B1DCDAFull, "usable in constant expressions");
}

}  // namespace levelray
