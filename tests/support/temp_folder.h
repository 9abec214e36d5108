#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace levelray {

// A fresh, empty folder of the test's own, removed afterwards, so that a
// leftover temporary file shows. Named by the process too: several build
// trees may run the suite on one machine at once.
struct TempFolder {
    std::filesystem::path path;

    explicit TempFolder(const std::string& name)
        : path(std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // The names of what the folder holds, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
    size_t entries() const { return names().size(); }
};

}  // namespace levelray
