#include "platform/paths.hpp"

#include "text/utf8.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace oriel::platform {

std::string path_text(const std::filesystem::path& path) { return text::utf8_lossy(path.native()); }

std::filesystem::path path_from_text(std::string_view utf8) { return std::filesystem::path(utf8); }

namespace {

// A variable set to nothing comes back as an empty string, distinct from an unset one. The copy
// outlives later changes to the environment.
std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The application's folder in the XDG base folder that `variable` names, or
// in its default under the home folder. XDG counts only an absolute path in
// the variable; anything else falls back to the default.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const std::filesystem::path& default_in_home) {
    auto base = environment_variable(variable);
    if (base && std::filesystem::path(*base).is_absolute()) return std::filesystem::path(*base) / "oriel-flint";
    auto home = profile_dir();
    if (!home) return std::nullopt;
    return *home / default_in_home / "oriel-flint";
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

bool is_own_directory(const std::filesystem::path& path, std::error_code& error) {
    // The last component is not followed, so a link to a folder gives false.
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

std::optional<std::filesystem::path> profile_dir() {
    auto home = environment_variable("HOME");
    // An empty HOME would turn the default folders into paths relative to the current directory.
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home);
}

std::filesystem::path resource_dir_for(const std::filesystem::path& program_dir) {
    // /usr/bin/oriel-flint keeps its resources in /usr/share/oriel-flint.
    auto installed = (program_dir / ".." / "share" / "oriel-flint").lexically_normal();
    std::error_code error;
    // An error counts as not installed, and the program's own folder serves instead.
    if (std::filesystem::is_directory(installed, error)) return installed;
    return program_dir;
}

std::optional<std::filesystem::path> user_data_dir() {
    return xdg_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> user_state_dir() {
    return xdg_folder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

SearchPathVariables SearchPathVariables::from_environment() {
    return {environment_variable("PATH"), environment_variable("PATHEXT")};
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, const SearchPathVariables& search) {
    if (!search.path) return std::nullopt;
    std::string_view folders = *search.path;
    while (true) {
        const auto colon = folders.find(':');
        // With "/a::/b" the entries are "/a", an empty one and "/b"; when no colon is left, substr
        // takes the whole rest.
        const auto folder = folders.substr(0, colon);
        // An empty entry would mean the current directory, a legacy reading
        // that lets whatever folder we happen to run in supply the tool.
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            // Folders usually carry the execute bit too, so access alone would accept one with the
            // tool's name.
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        // Checked only after the entry was tried, so the last one counts as well.
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace oriel::platform
