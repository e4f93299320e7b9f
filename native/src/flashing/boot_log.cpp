/*
 * Turns a board's console lines into a verdict on its boot. classify_boot_line sorts one line by
 * its text alone; BootLogReader keeps what must be remembered between lines: the ROM banners
 * counted, the names read and whether the app was confirmed. The caller feeds lines in the order
 * printed until read_line returns a failed report, or stops and asks at_end, so a good boot is
 * only ever reported at the end.
 */
#include "flashing/boot_log.hpp"

#include <algorithm>

namespace oriel::flashing {

namespace {

// The early return matters: substr throws when its start is npos. "  a b " has its first character
// at 2 and its last at 4, so 3 characters are kept.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

// An error of ESP-IDF's log under `tag` (or one of its sub-tags, "boot.esp32"):
// "E (123) boot: ...", the time in the parentheses whatever its form.
bool idf_error(std::string_view line, std::string_view tag) {
    if (!line.starts_with("E (")) return false;
    const auto close = line.find(") ");
    if (close == std::string_view::npos) return false;
    const auto rest = line.substr(close + 2);
    // The character after the tag must end it, so "bootloader:" does not pass for "boot"; the size
    // test keeps the index inside the line.
    return rest.starts_with(tag) && rest.size() > tag.size() && (rest[tag.size()] == ':' || rest[tag.size()] == '.');
}

// Kept apart from the other failures because app_ran takes these as a sign that an app ran, which
// a bootloader error or a waiting ROM is not.
bool app_failure(std::string_view line) {
    return contains(line, "Guru Meditation Error") || contains(line, "abort() was called");
}

bool failure_line(std::string_view line) {
    return app_failure(line) || idf_error(line, "boot") || idf_error(line, "esp_image") ||
           (contains(line, "esp_image:") && contains(line, "invalid")) || contains(line, "Checksum failed") ||
           contains(line, "No bootable app partitions") ||
           // The ROM still in its loader: the new firmware never ran.
           contains(line, "waiting for download");
}

// The value after `label` in the line, when the line has the label.
std::optional<std::string_view> value_after(std::string_view line, std::string_view label) {
    // The label may stand anywhere, so a log prefix before it does no harm. A label with nothing
    // after it gives an empty value, not nullopt.
    const auto at = line.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(at + label.size()));
}

// Stops at the first other character, so the dots after a shortened hash fall away: "01AB..."
// gives "01ab". Lower case is needed by the case-sensitive comparison in read_line.
std::string hex_prefix(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) break;
        digits += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return digits;
}

// Fewer digits than this name no build in particular.
constexpr std::size_t shortest_sha256_prefix = 8;

BootReport failed(std::string_view line) {
    return {BootOutcome::failed, std::string(failed_prefix) + std::string(trimmed(line)), {}};
}

}  // namespace

std::string_view outcome_word(BootOutcome outcome) {
    switch (outcome) {
        case BootOutcome::booted: return "booted";
        case BootOutcome::failed: return "failed";
        case BootOutcome::unknown: break;
    }
    return "unknown";
}

BootLine classify_boot_line(std::string_view line) {
    line = trimmed(line);
    if (line.starts_with("rst:0x") && contains(line, "boot:0x")) return {BootLine::Kind::rom_banner, ""};
    // Tested before the descriptor labels, so a line that holds both counts as a failure.
    if (failure_line(line)) return {BootLine::Kind::failure, ""};
    if (auto project = value_after(line, "Project name:")) return {BootLine::Kind::project, std::string(*project)};
    if (auto version = value_after(line, "App version:")) return {BootLine::Kind::version, std::string(*version)};
    if (auto sha = value_after(line, "ELF file SHA256:")) return {BootLine::Kind::elf_sha256, hex_prefix(*sha)};
    return {};
}

bool app_ran(const BootReport& report) {
    // The outcome goes first because the log keeps only the first lines, and those that confirmed
    // the app may not be among them.
    if (report.outcome == BootOutcome::booted) return true;
    return std::ranges::any_of(report.log, [](const std::string& line) {
        const auto kind = classify_boot_line(line).kind;
        return kind == BootLine::Kind::project || kind == BootLine::Kind::version ||
               kind == BootLine::Kind::elf_sha256 || app_failure(line);
    });
}

std::optional<BootReport> BootLogReader::read_line(std::string_view line) {
    auto read = classify_boot_line(line);
    switch (read.kind) {
        case BootLine::Kind::rom_banner:
            // The first banner belongs to the reset that started this boot; the second makes the
            // count 2 and means a reboot.
            if (++banners_ > 1) return failed(line);
            break;
        case BootLine::Kind::failure: return failed(line);
        case BootLine::Kind::project: project_ = std::move(read.value); break;
        case BootLine::Kind::version:
            version_ = std::move(read.value);
            version_line_ = std::string(line);
            break;
        case BootLine::Kind::elf_sha256:
            // The app's start-up names the version first, then the ELF's hash.
            if (!expected_ || version_line_.empty() || confirmed_) break;
            // The version is judged only now, so the failure quotes the version line kept earlier,
            // not the hash line in hand.
            if (version_ != expected_->version) return failed(version_line_);
            // Seven matching digits still fail; eight or more must open the expected hash.
            if (read.value.size() < shortest_sha256_prefix || !expected_->elf_sha256.starts_with(read.value))
                return failed(line);
            // No report yet: a panic in a later line must still be able to fail the boot.
            confirmed_ = true;
            break;
        case BootLine::Kind::other: break;
    }
    return std::nullopt;
}

BootReport BootLogReader::at_end() const {
    if (!confirmed_) return {BootOutcome::unknown, std::string(unknown_text), {}};
    // Confirmation requires expected_, so it can be dereferenced here. The project name is only
    // shown, not compared.
    const auto& project = project_.empty() ? expected_->project : project_;
    return {BootOutcome::booted, std::string(booted_prefix) + project + " " + version_, {}};
}

}  // namespace oriel::flashing
