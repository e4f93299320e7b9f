#pragma once

#include "error/error.hpp"
#include "platform/paths.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::flashing::espflash {

// Everything the tool search reads from the outside world. The two folders
// are functions because the failure message asks for them afresh.
struct ToolSearchEnvironment {
    std::function<std::optional<std::filesystem::path>()> resource_dir;
    std::function<std::optional<std::filesystem::path>()> executable_path;
    platform::SearchPathVariables search_path;
    std::optional<std::filesystem::path> profile_dir;

    // The running program's own: its folders, variables and profile.
    static ToolSearchEnvironment from_system(std::function<std::optional<std::filesystem::path>()> resource_dir);
};

// The file name of the tool wherever a candidate path is built, and the
// package that installs the program, as the not-found message names them.
inline const std::string tool_file_name = std::string("espflash") + std::string(platform::program_suffix);
inline constexpr const char* install_package_name = platform::install_package_name;

// Chooses the espflash to start: the application's own copies first, then the
// search path, then the cargo install folder. Fails, as not found, with a
// message that lists every place looked at.
Result<std::filesystem::path> find_espflash(const ToolSearchEnvironment& environment);

// True for CJK unified ideographs and extension A, which the tool is known to
// trip over in its own path.
bool has_chinese_chars(std::string_view utf8);

}  // namespace oriel::flashing::espflash
