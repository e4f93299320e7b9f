/*
 * Turns single lines of the tool's output into a chip name and a MAC address, each in one fixed
 * spelling. The reader keeps the latest valid value of each between calls, so the two lines may
 * come in either order with others between them. The two parsers hold no state and return nothing
 * for text that does not fit.
 */
#include "flashing/espflash/board_facts_reader.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <iterator>

namespace oriel::flashing::espflash {

namespace {

constexpr std::string_view chip_label = "Chip type:";
constexpr std::string_view mac_label = "MAC address:";

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first word after a label: "esp32" of "   esp32 (revision v3.0)".
std::string_view first_word(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    return text.substr(0, text.find_first_of(" \t"));
}

}  // namespace

// Dashes and underscores are dropped and case is folded first, so "ESP32-S3" and "esp32s3" take
// the same path.
std::optional<std::string> espressif_chip_name(std::string_view name) {
    std::string plain;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        if (!is_alnum(c)) return std::nullopt;
        plain += text::ascii_lower(c);
    }
    // "esp" and a family number ("32", "8266"), then the variant ("s3", "c6").
    if (!plain.starts_with("esp")) return std::nullopt;
    // For "esp32s3" the digits stop at the "s", so "32" and "s3" become "ESP32-S3"; "esp8266" has
    // no variant and gets no dash.
    const auto variant = std::find_if(plain.begin() + 3, plain.end(), [](char c) { return c < '0' || c > '9'; });
    // At least one digit must follow "esp", which turns away words such as "especially".
    if (variant == plain.begin() + 3) return std::nullopt;
    std::string out = "ESP" + std::string(plain.begin() + 3, variant);
    if (variant != plain.end()) {
        out += '-';
        std::transform(variant, plain.end(), std::back_inserter(out), text::ascii_upper);
    }
    return out;
}

std::optional<std::string> mac_address(std::string_view text) {
    constexpr std::size_t length = 17;  // six pairs, five colons
    if (text.size() != length) return std::nullopt;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Colons belong at indexes 2, 5, 8, 11 and 14.
        const bool colon_place = i % 3 == 2;
        if (colon_place ? text[i] != ':' : !is_hex(text[i])) return std::nullopt;
        out += text::ascii_lower(text[i]);
    }
    return out;
}

void BoardFactsReader::read_line(std::string_view line) {
    if (line.starts_with(chip_label)) {
        // A value that does not parse leaves the one read earlier in place.
        if (auto chip = espressif_chip_name(first_word(line.substr(chip_label.size())))) chip_ = std::move(chip);
    } else if (line.starts_with(mac_label)) {
        if (auto mac = mac_address(first_word(line.substr(mac_label.size())))) mac_ = std::move(mac);
    }
}

std::optional<BoardFacts> BoardFactsReader::facts() const {
    if (!chip_ || !mac_) return std::nullopt;
    return BoardFacts{*chip_, *mac_};
}

}  // namespace oriel::flashing::espflash
