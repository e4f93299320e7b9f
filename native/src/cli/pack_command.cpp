/*
 * Reads the pack command line into a PackRequest, has pack_package carry it out and prints the
 * resulting check report. Four options are required and tracked by flags. Wrong arguments end with
 * status 2 before the request is carried out, while a failed pack or a package with errors ends
 * with 1.
 */
#include "catalogue/pack.hpp"
#include "cli/check_report.hpp"
#include "cli/package_commands.hpp"
#include "platform/paths.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace oriel::cli {

namespace {

constexpr const char* pack_usage =
    "usage: oriel-flint-cli pack --from <build-dir> --role <role> --version <version> --into <firmware-dir>\n"
    "                            [--littlefs <image>] [--name <name>] [--baud <n>] [--chip <chip>] [--force]\n";

int usage_error() {
    std::fputs(pack_usage, stderr);
    return 2;
}

}  // namespace

int pack(std::span<char*> args) {
    catalogue::PackRequest request;
    // These record that an option was given, whatever its value, so an empty value still counts as
    // present.
    bool from = false, role = false, version = false, into = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Handled ahead of the value check because it is the one option that takes no value, and
        // so may come last.
        if (arg == "--force") {
            request.force = true;
            continue;
        }
        if (i + 1 >= args.size()) return usage_error();
        // From here args[i] is the value and args[i - 1] its option, which the two error messages
        // below depend on.
        const std::string_view value = args[++i];
        if (arg == "--from") {
            request.from = platform::path_from_text(value);
            from = true;
        } else if (arg == "--role") {
            request.role = value;
            role = true;
        } else if (arg == "--version") {
            request.version = value;
            version = true;
        } else if (arg == "--into") {
            request.into = platform::path_from_text(value);
            into = true;
        } else if (arg == "--littlefs") {
            request.littlefs = platform::path_from_text(value);
        } else if (arg == "--name") {
            request.name = std::string(value);
        } else if (arg == "--chip") {
            request.chip = std::string(value);
        } else if (arg == "--baud") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), request.baud);
            // The whole value must be the number: "9600x" parses as 9600 but leaves the end
            // pointer short and is refused. Without --baud the field keeps PackRequest's own
            // initial value.
            if (error != std::errc{} || end != value.data() + value.size()) {
                std::fprintf(stderr, "not a baud rate: %s\n", args[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "unexpected argument: %s\n", args[i - 1]);
            return 2;
        }
    }
    // Checked after the loop, since the options may come in any order.
    if (!from || !role || !version || !into) return usage_error();

    auto outcome = catalogue::pack_package(request);
    if (!outcome) {
        std::fprintf(stderr, "pack: %s\n", outcome.error().text.c_str());
        return 1;
    }
    // Printed before `written` is looked at, so the problems that kept the package from being
    // written are shown too.
    const std::string report = check_text(platform::path_text(outcome->package), outcome->problems);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (!outcome->written) {
        std::fprintf(stderr, "pack: the package has errors; nothing was written\n");
        return 1;
    }
    return 0;
}

}  // namespace oriel::cli
