#pragma once

#include "error/error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oriel::catalogue {

// The folder of a development checkout that holds the native side and its
// resources; part of the first firmware-directory candidate.
inline constexpr const char* native_project_folder = "native";

// One installed package as listed for the pages.
struct FirmwareInfo {
    std::string env;
    std::string version;
    std::string name;
    std::string chip;
    std::string flash_size;
    std::string path;
};

// The package folders (role/version with a manifest.json, or with one that
// cannot be looked at) of the firmware directory the program finds, in
// listing order.
Result<std::vector<std::filesystem::path>> package_folders(const std::optional<std::filesystem::path>& resource_dir);

Result<std::vector<FirmwareInfo>> list_firmware(const std::optional<std::filesystem::path>& resource_dir);

}  // namespace oriel::catalogue
