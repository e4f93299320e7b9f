#include "flashing/flash_log.hpp"

#include "platform/append_line.hpp"
#include "platform/paths.hpp"
#include "platform/utc_time.hpp"

namespace oriel::flashing {

namespace {

// A spreadsheet takes a cell that begins with one of these for a formula.
bool reads_as_formula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Quoted only when it must be: a comma, a quote or a line break inside, or a
// start that a spreadsheet would run as a formula, which a leading apostrophe
// turns into text.
std::string field(std::string_view text) {
    const bool formula = reads_as_formula(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string values_text(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text;
    for (const auto& [key, value] : values) {
        if (!text.empty()) text += ' ';
        text += key + "=\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace

std::string flash_log_header() {
    return "time,port,flasher,chip,mac,role,version,success,message,duration_ms,boot,per_board\r\n";
}

std::string flash_log_line(const FlashLogEntry& entry) {
    return platform::utc_timestamp(entry.time) + ',' + field(entry.port) + ',' +
           field(catalogue::flasher_name(entry.flasher)) + ',' + field(entry.chip) + ',' + field(entry.mac) + ',' +
           field(entry.role) + ',' + field(entry.version) + ',' + (entry.success ? "true" : "false") + ',' +
           field(entry.message) + ',' + std::to_string(entry.duration.count()) + ',' + field(entry.boot) + ',' +
           field(values_text(entry.board_values)) + "\r\n";
}

std::optional<std::filesystem::path> flash_log_path() {
    auto folder = platform::user_state_dir();
    if (!folder) return std::nullopt;
    return *folder / "flash-log.csv";
}

Result<void> append_flash_log(const FlashLogEntry& entry, const std::optional<std::filesystem::path>& path) {
    if (!path) return fail(ErrorKind::not_found, "no folder for the flash log (HOME is not set)");
    if (auto appended = platform::append_line(*path, flash_log_header(), flash_log_line(entry)); !appended) {
        return fail(appended.error().prefix(platform::path_text(*path) + ": "));
    }
    return {};
}

}  // namespace oriel::flashing
