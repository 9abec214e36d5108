#pragma once

// Builds PAK archives in memory for tests: the header, the members in the
// order added, then the directory.

#include <cstdint>
#include <string>
#include <vector>

namespace levelray {

namespace bspwriter {

class PakWriter {
public:
    // Names of up to 56 bytes; one of exactly 56 is stored without a NUL.
    // Throws std::length_error for longer names.
    void add(const std::string& name, std::vector<uint8_t> bytes);

    std::vector<uint8_t> build() const;
    bool writeFile(const std::string& path) const;

private:
    struct Member {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Member> members_;
};

// A PAK archive that holds itself: "maps/level.bsp" is `level`, each of
// "p00.pak", "p01.pak", ... (`copies` of them) is the whole archive, and
// "tail.pak" runs from the level to the end, over the directory.
std::vector<uint8_t> selfHoldingPak(const std::vector<uint8_t>& level, size_t copies);

// `depth` PAK archives, each inside the one before it `copies` times over
// (members "p00.pak", "p01.pak", ... that are one byte range), and each
// holding "maps/level.bsp": a small file that lists copies^depth levels at
// its deepest.
std::vector<uint8_t> fanOutPak(const std::vector<uint8_t>& level, size_t copies, int depth);

}  // namespace bspwriter

}  // namespace levelray
