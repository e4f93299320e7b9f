/*
 * Expands a counter's format in one pass from left to right, copying plain characters and
 * replacing each braced field. The first fault ends the pass with an error that quotes the whole
 * format, so a partly expanded text is never returned.
 */
#include "catalogue/serial_format.hpp"

#include <charconv>
#include <optional>

namespace oriel::catalogue {

namespace {

// The width is a minimum: 42 at width 6 becomes 000042, while 1234567 keeps its seven digits.
std::string padded(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The zero-padded width of "n:0W"; nothing when `field` is not such a field.
std::optional<std::size_t> number_width(std::string_view field) {
    // The length limit allows one or two width digits, so "n:06" gives 6 and "n:012" gives 12. A
    // width of 0 or above 20 is refused; 20 digits hold the largest 64-bit number.
    if (!field.starts_with("n:0") || field.size() < 4 || field.size() > 5) return std::nullopt;
    std::size_t width = 0;
    const auto digits = field.substr(3);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    if (error != std::errc{} || end != digits.data() + digits.size() || width == 0 || width > 20) return std::nullopt;
    return width;
}

}  // namespace

Result<std::string> expand_format(std::string_view format, const FormatFields& fields) {
    const auto refused = [&](const std::string& why) {
        return fail(ErrorKind::refused_input, "格式 \"" + std::string(format) + "\": " + why);
    };
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // Doubled braces are tested first, or `{{` would open a field; `{{n}}` comes out as `{n}`
        // with no number put in.
        if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '}') return refused("多余的 }");
        if (c != '{') {
            out += c;
            continue;
        }
        const auto close = format.find('}', i);
        if (close == std::string_view::npos) return refused("{ 没有闭合");
        const auto field = format.substr(i + 1, close - i - 1);
        // Leaves `i` on the closing brace; the loop's own step moves past it.
        i = close;
        if (field == "n") {
            out += std::to_string(fields.n);
        } else if (const auto width = number_width(field)) {
            out += padded(fields.n, *width);
        } else if (field == "yyyy") {
            out += padded(static_cast<std::uint64_t>(fields.year), 4);
        } else if (field == "mm") {
            out += padded(static_cast<std::uint64_t>(fields.month), 2);
        } else if (field == "dd") {
            out += padded(static_cast<std::uint64_t>(fields.day), 2);
        } else if (field == "station") {
            if (fields.station.empty()) return refused("用到了 {station}，但本机没有设置工位名称");
            out += fields.station;
        } else {
            return refused("未知的字段 {" + std::string(field) + "}");
        }
    }
    return out;
}

}  // namespace oriel::catalogue
