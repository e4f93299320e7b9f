// A command's arguments as the page or the console program sends them,
// through the flash command's strict reader: an accepted request holds no
// NUL in what reaches the tool, and every answer can be sent as JSON.
#include "bridge/arguments.hpp"
#include "bridge/json_io.hpp"
#include "flashing/request_reading.hpp"
#include "json/write.hpp"
#include "property.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The text as the page receives it: written, then read again unchanged.
bool survives_as_json(const std::string& text) {
    const auto written = oriel::json::write_json(nlohmann::ordered_json(text));
    if (!written) return false;
    const auto read = nlohmann::json::parse(*written, nullptr, false);
    return read.is_string() && read.get<std::string>() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto args = oriel::bridge::parse_arguments(text);
    if (!args) return 0;
    // Whatever the reader kept writes out as JSON that reads back.
    FUZZ_REQUIRE(!nlohmann::json::parse(args->dump(), nullptr, false).is_discarded());

    const auto request =
        oriel::bridge::read_argument(*args, "flash_esp32", "request", oriel::flashing::read_flash_request);
    if (!request) {
        FUZZ_REQUIRE(request.error().text.starts_with("invalid args `request` for command `flash_esp32`: "));
        FUZZ_REQUIRE(survives_as_json(request.error().text));
        return 0;
    }
    FUZZ_REQUIRE(request->port.find('\0') == std::string::npos);
    FUZZ_REQUIRE(request->options.firmware_path.find('\0') == std::string::npos);
    FUZZ_REQUIRE(survives_as_json(request->port) && survives_as_json(request->options.firmware_path));
    return 0;
}
