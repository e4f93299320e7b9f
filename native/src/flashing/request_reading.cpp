#include "flashing/request_reading.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace oriel::flashing {

namespace {

// How a value that did not fit is named in a reason.
std::string unexpected_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: {
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, value.get<double>()).ptr;
            std::string shortest(text, end);
            if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
            return "floating point `" + shortest + "`";
        }
        case nlohmann::json::value_t::string:
            return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + unexpected_value(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::optional<std::uint32_t>, std::string> read_optional_u32(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number_integer()) {
        // A parsed non-negative number is unsigned; one built in code may be signed.
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                              : value.get<std::int64_t>() >= 0 &&
                                    value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
        if (fits) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
        return std::unexpected("invalid value: " + unexpected_value(value) + ", expected u32");
    }
    return std::unexpected(invalid_type(value, "u32"));
}

template <class T, class Read>
std::expected<void, std::string> read_into(const nlohmann::json& value, T& into, Read read) {
    auto read_value = read(value);
    if (!read_value) return std::unexpected(read_value.error());
    into = std::move(*read_value);
    return {};
}

std::expected<std::vector<std::string>, std::string> read_ports(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> ports;
    for (const auto& item : value) {
        auto port = read_string(item);
        if (!port) return std::unexpected(port.error());
        ports.push_back(std::move(*port));
    }
    return ports;
}

// Two jobs on one port would refuse each other; an empty batch has nothing to answer.
std::expected<void, std::string> check_ports(const std::vector<std::string>& ports) {
    if (ports.empty()) return std::unexpected(std::string("invalid length 0, expected at least one port"));
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        if (std::find(ports.begin(), it, *it) != it) {
            return std::unexpected("duplicate port " + nlohmann::json(*it).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return {};
}

}  // namespace

std::expected<FlashRequest, std::string> read_flash_request(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct FlashRequest"));
    // Like a streaming reader: a member of the wrong type is reported before
    // any missing one, and missing members in declaration order.
    FlashRequest request;
    bool has_port = false, has_firmware_path = false, has_include_littlefs = false;
    for (const auto& [key, member] : value.items()) {
        std::expected<void, std::string> read;
        if (key == "port") {
            read = read_into(member, request.port, read_string);
            has_port = true;
        } else if (key == "firmware_path") {
            read = read_into(member, request.firmware_path, read_string);
            has_firmware_path = true;
        } else if (key == "include_littlefs") {
            read = read_into(member, request.include_littlefs, read_bool);
            has_include_littlefs = true;
        } else if (key == "custom_baud") {
            read = read_into(member, request.custom_baud, read_optional_u32);
        }
        if (!read) return std::unexpected(read.error());
    }
    if (!has_port) return std::unexpected("missing field `port`");
    if (!has_firmware_path) return std::unexpected("missing field `firmware_path`");
    if (!has_include_littlefs) return std::unexpected("missing field `include_littlefs`");
    return request;
}

}  // namespace oriel::flashing

namespace oriel::flashing {

std::expected<BatchRequest, std::string> read_batch_request(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct BatchRequest"));
    BatchRequest request;
    bool has_ports = false, has_firmware_path = false, has_include_littlefs = false;
    for (const auto& [key, member] : value.items()) {
        std::expected<void, std::string> read;
        if (key == "ports") {
            read = read_into(member, request.ports, read_ports);
            has_ports = true;
        } else if (key == "firmware_path") {
            read = read_into(member, request.firmware_path, read_string);
            has_firmware_path = true;
        } else if (key == "include_littlefs") {
            read = read_into(member, request.include_littlefs, read_bool);
            has_include_littlefs = true;
        } else if (key == "custom_baud") {
            read = read_into(member, request.custom_baud, read_optional_u32);
        }
        if (!read) return std::unexpected(read.error());
    }
    if (!has_ports) return std::unexpected("missing field `ports`");
    if (!has_firmware_path) return std::unexpected("missing field `firmware_path`");
    if (!has_include_littlefs) return std::unexpected("missing field `include_littlefs`");
    if (auto checked = check_ports(request.ports); !checked) return std::unexpected(checked.error());
    return request;
}

}  // namespace oriel::flashing
