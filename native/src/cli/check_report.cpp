/*
 * Turns the problems of one package into a report, as text for people or as one JSON line for
 * scripts. Both forms list the problems in the order given and name severities through the same
 * helper. The text form escapes the strings it takes from the package and ends with a verdict,
 * while the JSON form also carries each problem's code.
 */
#include "cli/check_report.hpp"

#include "text/control_escape.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace oriel::cli {

namespace {

const char* severity_name(catalogue::Severity severity) {
    switch (severity) {
        case catalogue::Severity::error: return "error";
        case catalogue::Severity::warning: return "warning";
        case catalogue::Severity::note: return "note";
    }
    // Reached only by a value that is none of the enumerators.
    return "note";
}

// Adds the plural "s" to every count but 1: "1 error", "2 errors".
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string check_text(const std::string& package, const std::vector<catalogue::Problem>& problems) {
    std::string text;
    for (const auto& problem : problems) {
        text += severity_name(problem.severity);
        text += ": ";
        if (problem.image) text += text::escape_controls(*problem.image) + ": ";
        text += text::escape_controls(problem.message) + '\n';
    }
    // Counts by the severity member as projection; notes are listed above but enter neither count.
    const auto errors = static_cast<std::size_t>(
        std::ranges::count(problems, catalogue::Severity::error, &catalogue::Problem::severity));
    const auto warnings = static_cast<std::size_t>(
        std::ranges::count(problems, catalogue::Severity::warning, &catalogue::Problem::severity));
    text += text::escape_controls(package) + ": ";
    // Errors alone decide the verdict: two errors and one warning end in "failed, 2 errors, 1
    // warning", one warning alone in "ok, 1 warning".
    if (errors > 0) {
        text += "failed, " + counted(errors, "error");
        if (warnings > 0) text += ", " + counted(warnings, "warning");
    } else {
        text += "ok";
        if (warnings > 0) text += ", " + counted(warnings, "warning");
    }
    return text + '\n';
}

std::string check_json_line(const std::string& package, const std::vector<catalogue::Problem>& problems) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& problem : problems) {
        // Each inner pair starts with a string, so the library builds an object from the list. A
        // problem without an image still gets the key, with null, so every entry has the same four
        // keys.
        list.push_back({
            {"severity", severity_name(problem.severity)},
            {"code", problem.code},
            {"image", problem.image ? nlohmann::ordered_json(*problem.image) : nlohmann::ordered_json(nullptr)},
            {"message", problem.message},
        });
    }
    const nlohmann::ordered_json line = {
        {"package", package}, {"ok", !catalogue::has_error(problems)}, {"problems", std::move(list)}};
    // Paths and manifest texts may hold bytes that are not UTF-8: replace, never throw.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace oriel::cli
