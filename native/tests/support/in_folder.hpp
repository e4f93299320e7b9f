#pragma once

#include <filesystem>

namespace oriel::testing {

// Runs in `folder` as the current directory while it lives: the catalogue
// looks there first, so a test's own firmware folder is the one found.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace oriel::testing
