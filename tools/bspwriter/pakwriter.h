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

}  // namespace bspwriter

}  // namespace levelray
