/*
 * Parses the flash command line and builds the JSON requests from the result. read_flash_options
 * goes through the arguments once, then checks the rules that span several options: one source of
 * ports, a firmware folder and no repeated port. The two request builders differ only in naming
 * one port or a list, and rely on those checks having passed.
 */
#include "cli/flash_options.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace oriel::cli {

namespace {

// A missing --baud is sent as an explicit null, so the member is there either way.
bridge::Arguments baud_value(const FlashOptions& options) {
    return options.baud ? bridge::Arguments(*options.baud) : bridge::Arguments(nullptr);
}

}  // namespace

Result<FlashOptions> read_flash_options(std::span<char*> args) {
    FlashOptions options;
    bool has_firmware = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An option that needs a value but comes last matches no branch and ends as "unexpected
        // argument". The value itself is taken unseen: in "--port --json" the port is named
        // "--json".
        const bool has_value = i + 1 < args.size();
        if (arg == "--port" && has_value) {
            options.ports.emplace_back(args[++i]);
        } else if (arg == "--firmware" && has_value) {
            options.firmware = args[++i];
            has_firmware = true;
        } else if (arg == "--all-ports") {
            options.all_ports = true;
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--littlefs") {
            options.littlefs = true;
        } else if (arg == "--baud" && has_value) {
            const std::string_view text = args[++i];
            std::uint32_t baud = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
            // Both tests are needed: from_chars reports text without leading digits or a number
            // beyond 32 bits as an error, but stops quietly at the "x" in "115200x", which only
            // the end pointer shows.
            if (error != std::errc{} || end != text.data() + text.size()) {
                return fail(ErrorKind::refused_input, "not a baud rate: " + std::string(text));
            }
            options.baud = baud;
        } else if (arg == "--flasher" && has_value) {
            options.flasher = args[++i];
            if (options.flasher != "built-in" && options.flasher != "espflash") {
                return fail(ErrorKind::refused_input, "not a flasher: " + options.flasher + " (built-in or espflash)");
            }
        } else if (arg == "--json") {
            options.json = true;
        } else {
            return fail(ErrorKind::refused_input, "unexpected argument: " + std::string(arg));
        }
    }
    // Repeated --port options count as one source. Two ports give 1 and pass; a port plus
    // --all-ports gives 2 and is refused, as is 0.
    const int sources = (options.ports.empty() ? 0 : 1) + (options.all_ports ? 1 : 0) + (options.watch ? 1 : 0);
    if (sources != 1 || !has_firmware) return fail(ErrorKind::refused_input, flash_usage);
    for (auto it = options.ports.begin(); it != options.ports.end(); ++it) {
        // Searches only the ports before this one and returns `it` when none matches. For A, B, A
        // the third step finds the first A.
        if (std::find(options.ports.begin(), it, *it) != it)
            return fail(ErrorKind::refused_input, "port given twice: " + *it);
    }
    return options;
}

bridge::Arguments single_request(const FlashOptions& options) {
    // Needs at least one port, since front() on an empty vector is undefined; flash takes the
    // single-port path only when single() holds.
    return {{"port", options.ports.front()},
            {"firmware_path", options.firmware},
            {"include_littlefs", options.littlefs},
            {"custom_baud", baud_value(options)},
            {"flasher", options.flasher}};
}

bridge::Arguments batch_request(const FlashOptions& options, const std::vector<std::string>& ports) {
    // The list comes from the caller because options.ports is empty with --all-ports and --watch.
    return {{"ports", ports},
            {"firmware_path", options.firmware},
            {"include_littlefs", options.littlefs},
            {"custom_baud", baud_value(options)},
            {"flasher", options.flasher}};
}

}  // namespace oriel::cli
