#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oriel::flashing {

// What the board's console showed after the write: the app that was written
// running, a boot that failed, or nothing either way.
enum class BootOutcome { booted, failed, unknown };

// "booted", "failed" or "unknown", as events and the flash log write it.
std::string_view outcome_word(BootOutcome outcome);

// The boot check's result: its outcome, the text a person reads
// ("已启动: {project} {version}", "启动失败: {line}", "未确认启动") and the
// first lines the board printed, without escape sequences.
struct BootReport {
    BootOutcome outcome = BootOutcome::unknown;
    std::string detail;
    std::vector<std::string> log;

    bool operator==(const BootReport&) const = default;
};

inline constexpr std::string_view booted_prefix = "已启动: ";
inline constexpr std::string_view failed_prefix = "启动失败: ";
inline constexpr std::string_view unknown_text = "未确认启动";

}  // namespace oriel::flashing
