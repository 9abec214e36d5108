/*
 * Eight threads each take 20000 numbers from util::newSerial into a vector of their own, and the
 * merged 160000 must hold no zero and no repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "util/serial.h"

namespace levelray {

TEST(Serial, NeverRepeatsNorGivesZeroAcrossThreads) {
    constexpr int kThreads = 8, kEach = 20000;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kEach; ++i) taken[size_t(t)].push_back(util::newSerial());
        });
    for (std::thread& t : threads) t.join();
    std::vector<uint64_t> all;
    for (const auto& some : taken) all.insert(all.end(), some.begin(), some.end());
    // Sorting puts a zero first and equal numbers side by side.
    std::sort(all.begin(), all.end());
    EXPECT_NE(all.front(), 0u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace levelray
