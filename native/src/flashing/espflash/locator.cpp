/*
 * Looks for the espflash program and returns the first place where it exists. The folders near
 * this program come first, then the search path, then the cargo folder of the user's profile. Each
 * place tried is collected on the way, so that a failure can list them all along with the folders
 * the search started from.
 */
#include "flashing/espflash/locator.hpp"

#include "platform/files.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace oriel::flashing::espflash {

namespace {

// A bare file name has no parent; returning nothing keeps an empty folder from turning the
// candidates into paths relative to the working directory.
std::optional<std::filesystem::path> program_folder(const std::optional<std::filesystem::path>& executable) {
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    return executable->parent_path();
}

// `chosen` is the last place tried, so it stands in the heading and, as part of `tried`, in the
// list too.
std::string not_found_message(const ToolSearchEnvironment& environment, const std::filesystem::path& chosen,
                              const std::vector<std::filesystem::path>& tried) {
    std::string message = "未找到 espflash 工具\n\n最后尝试路径: " + platform::path_text(chosen) + "\n已检查的位置:\n";
    // Each place once: the resource folder is often the program's own.
    std::vector<std::filesystem::path> listed;
    for (const auto& path : tried) {
        if (std::ranges::find(listed, path) != listed.end()) continue;
        listed.push_back(path);
        message += " - " + platform::path_text(path) + "\n";
    }
    message += "\n调试信息:\n";

    const auto resource_dir = environment.resource_dir();
    message += resource_dir ? "资源目录: " + platform::path_text(*resource_dir) : std::string("无法获取资源目录");
    message += "\n";
    const auto executable = environment.executable_path();
    // Three outcomes are told apart: no program path at all, a path with a folder, and a path
    // without one.
    if (!executable) {
        message += "无法获取程序路径";
    } else if (auto folder = program_folder(executable)) {
        message += "程序目录: " + platform::path_text(*folder);
    } else {
        message += "无法获取程序目录";
    }
    message += "\n\n";
    // Virus scanners that hold back files and paths that the tool cannot take are Windows's.
    if constexpr (!platform::program_suffix.empty()) {
        message +=
            "可能原因:\n"
            "- 安装未完成或防病毒软件阻止资源文件\n"
            "- 程序位于包含中文或特殊字符的路径\n";
    }
    message +=
        "解决方案:\n"
        "1. 请使用安装包 (" +
        std::string(install_package_name) +
        ") 重新安装\n"
        "2. 或手动安装: cargo install espflash\n"
        "3. 将 " +
        tool_file_name +
        " 放在程序同目录\n"
        "4. 或不用 espflash: 烧录方式选“内置”（命令行 --flasher built-in）";
    return message;
}

}  // namespace

ToolSearchEnvironment ToolSearchEnvironment::from_system(
    std::function<std::optional<std::filesystem::path>()> resource_dir) {
    // The two functions are called anew at each search, while the search path variables and the
    // profile folder are taken once, here.
    return {std::move(resource_dir), [] { return platform::executable_path(); },
            platform::SearchPathVariables::from_environment(), platform::profile_dir()};
}

Result<std::filesystem::path> find_espflash(const ToolSearchEnvironment& environment) {
    std::vector<std::filesystem::path> candidates;
    if (auto resource_dir = environment.resource_dir()) {
        candidates.push_back(*resource_dir / "bin" / tool_file_name);
    }
    if (auto folder = program_folder(environment.executable_path())) {
        candidates.push_back(*folder / "resources" / "bin" / tool_file_name);
        candidates.push_back(*folder / "bin" / tool_file_name);
        candidates.push_back(*folder / tool_file_name);
    }
    // A copy, so that the place chosen below can join the report.
    auto tried = candidates;

    for (const auto& candidate : candidates) {
        // A check that fails counts as a missing file, and the search goes on.
        if (platform::path_exists(candidate).value_or(false)) return candidate;
    }

    auto chosen = platform::find_on_search_path("espflash", environment.search_path);
    if (!chosen) {
        // Without a profile folder only the bare file name is left to try.
        chosen = environment.profile_dir ? *environment.profile_dir / ".cargo" / "bin" / tool_file_name
                                         : std::filesystem::path(tool_file_name);
    }
    tried.push_back(*chosen);
    if (!platform::path_exists(*chosen).value_or(false))
        return fail(ErrorKind::not_found, not_found_message(environment, *chosen, tried));
    return *chosen;
}

bool has_chinese_chars(std::string_view utf8) {
    // The loop has no step of its own: next_code_point moves `at` past the character it reads.
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t code = text::next_code_point(utf8, at);
        // The basic block of Chinese characters and Extension A: "中" is U+4E2D and counts, while
        // the full stop "。" is U+3002 and does not.
        if ((code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3400 && code <= 0x4DBF)) return true;
    }
    return false;
}

}  // namespace oriel::flashing::espflash
