#pragma once

#include "error/error.hpp"

#include "catalogue/package_check.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oriel::catalogue {

struct PackRequest {
    std::filesystem::path from;  // the build folder
    std::string role;
    std::string version;
    std::filesystem::path into;  // the firmware folder
    std::optional<std::filesystem::path> littlefs;
    std::optional<std::string> name;
    std::uint32_t baud = 460800;
    std::optional<std::string> chip;
    bool force = false;
};

struct PackOutcome {
    std::filesystem::path package;  // <into>/<role>/<version>
    std::vector<Problem> problems;  // the check of what was packed
    bool written = false;           // false when the check found an error: nothing was left behind
};

// True for a single plain folder or file name: not empty, not "." or "..",
// no '/' or '\', nothing a path would read as more than one name.
bool is_plain_name(std::string_view name);

// Builds <into>/<role>/<version>/ from a build folder: manifest.json and
// copies of the images under their plain names. Everything is written into a
// temporary folder beside the target, checked there and only then renamed
// into place, so a failure at any step leaves nothing behind (and an existing
// version, replaced with `force`, untouched).
Result<PackOutcome> pack_package(const PackRequest& request);

}  // namespace oriel::catalogue
