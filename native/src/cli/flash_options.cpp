/*
 * Turns the arguments of `flash` into one FlashOptions, then builds from it the JSON request for
 * one port or for a list. Parsing stops at the first argument it refuses; rules that span several
 * options are checked only after the loop, since options may come in any order. The request
 * builders check nothing again and rely on options that passed the parser.
 */
#include "cli/flash_options.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace oriel::cli {

namespace {

// Ports and folders are passed on as JSON text, which holds UTF-8 only.
Result<std::string> text_value(std::string_view option, std::string_view value) {
    if (text::is_valid_utf8(value)) return std::string(value);
    // The refusal quotes the value in its lossy form, so the error text does not carry the bad
    // bytes on.
    return fail(ErrorKind::refused_input, std::string(option) + " 的值不是 UTF-8 文本: " + text::utf8_lossy(value) +
                                              "（串口和文件夹的名字以文本传递，必须是 UTF-8）");
}

// Without --baud this yields JSON null, so "custom_baud" is present in the request either way.
bridge::Arguments baud_value(const FlashOptions& options) {
    return options.baud ? bridge::Arguments(*options.baud) : bridge::Arguments(nullptr);
}

bridge::Arguments values_value(const FlashOptions& options) {
    return options.values ? bridge::Arguments(*options.values) : bridge::Arguments(nullptr);
}

}  // namespace

std::expected<catalogue::Flasher, std::string> flasher_option(std::string_view name) {
    if (const auto flasher = catalogue::flasher_named(name)) return *flasher;
    return std::unexpected("没有这种烧录方式: " + std::string(name) + "（可选 " +
                           catalogue::flasher_choices("", " 或 ") + "）");
}

// Repeated --port options add up in the order given, while for the other options that take a value
// the last one wins. The loop index moves past a value as it is taken, so a value that looks like
// an option is still a value: "--port --watch" names a port called "--watch" and does not turn
// watching on.
Result<FlashOptions> read_flash_options(std::span<char*> args) {
    FlashOptions options;
    bool has_firmware = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takes_value =
            arg == "--port" || arg == "--firmware" || arg == "--baud" || arg == "--flasher" || arg == "--values";
        if (takes_value && i + 1 >= args.size()) return fail(ErrorKind::refused_input, std::string(arg) + " 缺少值");
        if (arg == "--port") {
            auto port = text_value(arg, args[++i]);
            if (!port) return fail(std::move(port.error()));
            options.ports.push_back(std::move(*port));
        } else if (arg == "--firmware") {
            auto firmware = text_value(arg, args[++i]);
            if (!firmware) return fail(std::move(firmware.error()));
            options.firmware = std::move(*firmware);
            // Kept apart from the text itself, so an empty --firmware value still counts as given.
            has_firmware = true;
        } else if (arg == "--all-ports") {
            options.all_ports = true;
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--littlefs") {
            options.littlefs = true;
        } else if (arg == "--baud") {
            const std::string_view text = args[++i];
            std::uint32_t baud = 0;
            // Parsing must reach the end of the text and fit 32 bits: "115200" passes, while
            // "115200bps" leaves "bps" over and 4294967296 is out of range, so both are refused.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
            // 0 is no rate: a line cannot run at it.
            if (error != std::errc{} || end != text.data() + text.size() || baud == 0) {
                return fail(ErrorKind::refused_input, "不是波特率: " + std::string(text));
            }
            options.baud = baud;
        } else if (arg == "--flasher") {
            auto flasher = flasher_option(args[++i]);
            if (!flasher) return fail(ErrorKind::refused_input, std::move(flasher.error()));
            options.flasher = *flasher;
        } else if (arg == "--no-stub") {
            options.stub = false;
        } else if (arg == "--values") {
            options.values = args[++i];
        } else if (arg == "--json") {
            options.json = true;
        } else {
            return fail(ErrorKind::refused_input, "多余的参数: " + std::string(arg));
        }
    }
    // Counts kinds of source, not ports: two --port options make 1 and pass, --port with --watch
    // makes 2 and is refused, and none makes 0.
    const int sources = (options.ports.empty() ? 0 : 1) + (options.all_ports ? 1 : 0) + (options.watch ? 1 : 0);
    if (sources == 0) return fail(ErrorKind::refused_input, "缺少 --port（或 --all-ports、--watch）");
    if (sources > 1) return fail(ErrorKind::refused_input, "--port、--all-ports 和 --watch 只能用其中一种");
    if (!has_firmware) return fail(ErrorKind::refused_input, "缺少 --firmware");
    for (auto it = options.ports.begin(); it != options.ports.end(); ++it) {
        // Searches only the ports before this one; find returns `it` when none of them is equal.
        // For A, B, A the third finds the first and is refused. The comparison is by exact text,
        // so two different names for one device are not caught.
        if (std::find(options.ports.begin(), it, *it) != it)
            return fail(ErrorKind::refused_input, "串口给了两次: " + *it);
    }
    return options;
}

bridge::Arguments single_request(const FlashOptions& options) {
    // Needs at least one port, since front() on an empty list is undefined; FlashOptions::single()
    // holds only when there is exactly one.
    bridge::Arguments request = {{"port", options.ports.front()},
                                 {"firmware_path", options.firmware},
                                 {"include_littlefs", options.littlefs},
                                 {"custom_baud", baud_value(options)},
                                 {"flasher", catalogue::flasher_name(options.flasher)},
                                 {"values_csv", values_value(options)}};
    // The key is added only to switch the stub off; with the default the request has no "stub" at
    // all.
    if (!options.stub) request["stub"] = false;
    return request;
}

bridge::Arguments batch_request(const FlashOptions& options, const std::vector<std::string>& ports) {
    // The list comes from the caller and not from options.ports, which is empty under --all-ports
    // and --watch.
    bridge::Arguments request = {{"ports", ports},
                                 {"firmware_path", options.firmware},
                                 {"include_littlefs", options.littlefs},
                                 {"custom_baud", baud_value(options)},
                                 {"flasher", catalogue::flasher_name(options.flasher)},
                                 {"values_csv", values_value(options)}};
    if (!options.stub) request["stub"] = false;
    return request;
}

}  // namespace oriel::cli
