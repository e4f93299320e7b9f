/*
 * Implements the invoke, ports, firmware and flash verbs on top of the bridge's commands. invoke
 * prints events and the answer as JSON lines, while the two listings share run_listing, which
 * prints one tab-separated line per item. flash only parses its options and hands them to the
 * watching, single-port or batch function, whose result becomes the exit status.
 */
#include "cli/commands.hpp"

#include "cli/batch_flash.hpp"
#include "cli/batch_watch.hpp"
#include "cli/flash_options.hpp"
#include "cli/json_lines.hpp"
#include "cli/session.hpp"
#include "cli/single_flash.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <string_view>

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

// Runs a listing command and hands its parsed result to `show`.
template <class Show>
int run_listing(std::string_view name, Show show) {
    // Events are dropped: a listing shows only its final answer.
    auto answer = run_command(name, "{}", [](std::string_view, std::string_view) {});
    if (!answer.ok) {
        std::fprintf(stderr, "%s\n", answer.text.c_str());
        return 1;
    }
    for (const auto& item : nlohmann::json::parse(answer.text)) print_line(show(item));
    return 0;
}

std::string text_or(const nlohmann::json& value, std::string_view fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

}  // namespace

int invoke(std::span<char*> args) {
    if (args.empty() || args.size() > 2) {
        std::fputs("usage: oriel-flint-cli invoke <command> [<args-json>]\n", stderr);
        return 2;
    }
    // Without a second argument the command gets an empty JSON object.
    return run_json(args[0], args.size() == 2 ? std::string_view(args[1]) : std::string_view("{}"));
}

int ports() {
    return run_listing("list_serial_ports", [](const nlohmann::json& port) {
        std::string line = port["port_name"].get<std::string>() + '\t' + port["port_type"].get<std::string>();
        // A port without a numeric vid ends after its name and type. Otherwise the ids are
        // four-digit lower-case hex: vid 4292 and pid 60000 print as "10c4:ea60". The description
        // and manufacturer show "-" when they are not strings, which keeps the columns in place.
        if (port["vid"].is_number()) {
            char ids[16];
            std::snprintf(ids, sizeof ids, "%04x:%04x", port["vid"].get<unsigned>(), port["pid"].get<unsigned>());
            line += '\t' + std::string(ids) + '\t' + text_or(port["description"], "-") + '\t' +
                    text_or(port["manufacturer"], "-");
        }
        return line;
    });
}

int firmware() {
    return run_listing("list_firmware", [](const nlohmann::json& info) {
        std::string line;
        for (const char* key : {"env", "version", "name", "chip", "flash_size", "path"}) {
            if (!line.empty()) line += '\t';
            line += info[key].get<std::string>();
        }
        return line;
    });
}

int flash(std::span<char*> args) {
    auto options = read_flash_options(args);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().text.c_str());
        return 2;
    }
    if (options->watch) return watch_ports(*options);
    // single() is false for --all-ports even if one port is found, so that case still runs as a
    // batch.
    return options->single() ? flash_port(*options) : flash_ports(*options);
}

}  // namespace oriel::cli
