#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace levelray {

// Writes `bytes` as the whole file at `path`, making its folders first. A
// file that cannot be written fails the test and returns false.
inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (out.fail()) {
        ADD_FAILURE() << "could not write " << path;
        return false;
    }
    return true;
}

}  // namespace levelray
