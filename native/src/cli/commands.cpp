#include "cli/commands.hpp"

#include "catalogue/manifest.hpp"
#include "cli/batch_flash.hpp"
#include "cli/batch_watch.hpp"
#include "cli/flash_options.hpp"
#include "cli/json_lines.hpp"
#include "cli/session.hpp"
#include "cli/single_flash.hpp"
#include "cli/text_columns.hpp"
#include "cli/usage.hpp"
#include "flashing/flash_log.hpp"
#include "platform/paths.hpp"
#include "text/control_escape.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::cli {

namespace {

int run_json(std::string_view name, std::string_view args_json) {
    auto answer = run_command(name, args_json, [](std::string_view event, std::string_view payload) {
        print_line(event_line(event, payload));
    });
    // A failed command still prints its answer line on standard output, so a reader finds the
    // error there and not on stderr.
    print_line(answer_line(answer));
    return answer.ok ? 0 : 1;
}

using Rows = std::vector<std::vector<std::string>>;

// A listing for people: its header, then one aligned row per item that
// `row` makes (in the order `sorted` leaves them); --json gives one JSON line
// per item instead, in the command's own order.
template <class Row, class Sort>
int run_listing(std::string_view command, std::span<char*> args, std::string_view name, Rows header, Row row,
                Sort sorted) {
    bool json = false;
    for (const std::string_view arg : args) {
        if (arg != "--json") return usage_error(command, "多余的参数: " + std::string(arg));
        json = true;
    }
    auto answer = run_command(name, "{}", [](std::string_view, std::string_view) {});
    if (!answer.ok) {
        std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(answer.text).c_str());
        return 1;
    }
    auto items = nlohmann::ordered_json::parse(answer.text);
    if (json) {
        for (const auto& item : items)
            print_line(item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return 0;
    }
    sorted(items);
    Rows rows = std::move(header);
    for (const auto& item : items) rows.push_back(row(item));
    const std::string text = aligned_columns(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

// A listed text as it may stand on a terminal; absent values show as "-".
std::string cell(const nlohmann::ordered_json& value) {
    return value.is_string() ? text::escape_controls(value.get<std::string>()) : std::string("-");
}

// --littlefs for a package without a LittleFS image asks for what cannot be
// done. A manifest that does not load is left to the job to report.
bool lacks_littlefs(const FlashOptions& options) {
    if (!options.littlefs) return false;
    const auto manifest = catalogue::load_manifest(platform::path_from_text(options.firmware) / "manifest.json");
    return manifest && !catalogue::has_littlefs_image(*manifest);
}

}  // namespace

int invoke(std::span<char*> args) {
    if (args.empty() || args.size() > 2) return usage_error("invoke");
    return run_json(args[0], args.size() == 2 ? std::string_view(args[1]) : std::string_view("{}"));
}

int ports(std::span<char*> args) {
    return run_listing(
        "ports", args, "list_serial_ports", {{"串口", "类型", "VID:PID", "描述", "制造商"}},
        [](const nlohmann::ordered_json& port) {
            std::string ids = "-";
            if (port["vid"].is_number()) {
                char text[16];
                std::snprintf(text, sizeof text, "%04x:%04x", port["vid"].get<unsigned>(), port["pid"].get<unsigned>());
                ids = text;
            }
            return std::vector<std::string>{cell(port["port_name"]), cell(port["port_type"]), ids,
                                            cell(port["description"]), cell(port["manufacturer"])};
        },
        [](nlohmann::ordered_json&) {});
}

int firmware(std::span<char*> args) {
    return run_listing(
        "firmware", args, "list_firmware", {{"角色", "版本", "名称", "芯片", "Flash", "路径"}},
        [](const nlohmann::ordered_json& info) {
            std::vector<std::string> row;
            for (const char* key : {"env", "version", "name", "chip", "flash_size", "path"})
                row.push_back(cell(info[key]));
            return row;
        },
        // As the configuration page offers them: by role, each role's versions
        // ascending by character codes.
        [](nlohmann::ordered_json& items) {
            const auto key = [](const nlohmann::ordered_json& info) {
                return std::pair(info.value("env", std::string()), info.value("version", std::string()));
            };
            // No two packages share a role and a version: each is a folder of its own.
            std::sort(
                items.begin(), items.end(),
                [&key](const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) { return key(a) < key(b); });
        });
}

int flash(std::span<char*> args) {
    auto options = read_flash_options(args);
    if (!options) return usage_error("flash", options.error().text);
    if (lacks_littlefs(*options)) {
        std::fprintf(stderr, "此固件包没有 LittleFS 镜像: %s\n", options->firmware.c_str());
        return 2;
    }
    const int status = options->watch      ? watch_ports(*options)
                       : options->single() ? flash_port(*options)
                                           : flash_ports(*options);
    // Where each board's line went; --json keeps to its one object per line.
    if (const auto log = flashing::flash_log_path(); log && !options->json) {
        std::printf("烧录记录: %s\n", platform::path_text(*log).c_str());
    }
    return status;
}

}  // namespace oriel::cli
