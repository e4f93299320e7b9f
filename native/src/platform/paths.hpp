#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace oriel::platform {

// A path as text for people and for other programs: UTF-8, with U+FFFD in
// place of whatever does not decode (POSIX bytes, unpaired UTF-16 surrogates).
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text; a plain std::string would be read in the ANSI code
// page on Windows.
std::filesystem::path path_from_text(std::string_view utf8);

// What the file names of programs end with here, and the package the
// program is installed from on this system.
#ifdef _WIN32
inline constexpr std::string_view program_suffix = ".exe";
inline constexpr const char* install_package_name = "oriel-flint_0.1.0_x64-setup.exe";
#else
inline constexpr std::string_view program_suffix;
inline constexpr const char* install_package_name = "oriel-flint_0.1.0_amd64.deb";
#endif

// The running executable's full path, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// The folder that holds the running executable.
inline std::optional<std::filesystem::path> executable_dir() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

// Where the application keeps its resources (firmware/, bin/): on Windows the
// executable's folder; on Linux ../share/oriel-flint beside it when that
// exists (an installed copy), else the executable's folder (a build folder).
std::filesystem::path resource_dir_for(const std::filesystem::path& program_dir);

inline std::optional<std::filesystem::path> resource_dir() {
    auto program_dir = executable_dir();
    if (!program_dir) return std::nullopt;
    return resource_dir_for(*program_dir);
}

// The user's own data folder for the application, a place for packages of
// their own: $XDG_DATA_HOME/oriel-flint (by default ~/.local/share/oriel-flint)
// on Linux; none on Windows, where only the installed and working folders count.
std::optional<std::filesystem::path> user_data_dir();

// Where the application keeps what it records for the user (the flash log):
// $XDG_STATE_HOME/oriel-flint (by default ~/.local/state/oriel-flint) on
// Linux, %LOCALAPPDATA%\oriel-flint on Windows.
std::optional<std::filesystem::path> user_state_dir();

// Whether `path` is a folder of its own rather than a way into another one:
// false for a symbolic link, and on Windows for a junction or any other
// reparse point (which the C++ library there cannot tell from a folder).
// Sets `error` when the entry cannot be read.
bool is_own_directory(const std::filesystem::path& path, std::error_code& error);

// The user's profile folder, when the system can tell it.
std::optional<std::filesystem::path> profile_dir();

// The variables that drive a search-path lookup; PATHEXT only counts on Windows.
struct SearchPathVariables {
    std::optional<std::string> path;
    std::optional<std::string> pathext;

    static SearchPathVariables from_environment();
};

// The first executable file for `name` in the folders of the search path, in
// order. On Windows only program images (.exe, .com, as PATHEXT lists them)
// count: batch files are never chosen.
std::optional<std::filesystem::path> find_on_search_path(
    std::string_view name, const SearchPathVariables& search = SearchPathVariables::from_environment());

}  // namespace oriel::platform
