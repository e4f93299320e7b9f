/*
 * Collects the command line into a PackRequest, has pack_package do the work and prints what it
 * found. Failure comes in two forms: an error when packing could not be carried out, and an
 * outcome that lists problems but was not written. Both end with status 1, but only the second has
 * a report on standard output.
 */
#include "catalogue/pack.hpp"
#include "cli/check_report.hpp"
#include "cli/package_commands.hpp"
#include "cli/usage.hpp"
#include "platform/paths.hpp"
#include "text/control_escape.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace oriel::cli {

namespace {

// The first required option the command line lacks.
const char* missing_option(bool from, bool role, bool version, bool into) {
    if (!from) return "--from";
    if (!role) return "--role";
    if (!version) return "--version";
    // Null means nothing is missing; the caller tests for it before building its message.
    return into ? nullptr : "--into";
}

}  // namespace

int pack(std::span<char*> args) {
    catalogue::PackRequest request;
    bool from = false, role = false, version = false, into = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Handled ahead of the others because it takes no value; the code below always consumes
        // the next argument.
        if (arg == "--force") {
            request.force = true;
            continue;
        }
        // Keep this list in step with the branches below: a name added only here would have its
        // value taken and silently dropped.
        constexpr std::string_view valued[] = {"--from",     "--role", "--version", "--into",
                                               "--littlefs", "--name", "--chip",    "--baud"};
        if (std::ranges::find(valued, arg) == std::end(valued))
            return usage_error("pack", "多余的参数: " + std::string(arg));
        if (i + 1 >= args.size()) return usage_error("pack", std::string(arg) + " 缺少值");
        const std::string_view value = args[++i];
        if (arg == "--from") {
            request.from = platform::path_from_text(value);
            // The flags record that an option was given, whatever its value, so an empty text is
            // not reported as missing.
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
            // Parses straight into the request, so without --baud the field keeps the default
            // PackRequest gives it. Trailing characters are refused, as in "460800x".
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), request.baud);
            if (error != std::errc{} || end != value.data() + value.size()) {
                return usage_error("pack", "不是波特率: " + std::string(value));
            }
        }
    }
    if (const char* missing = missing_option(from, role, version, into))
        return usage_error("pack", "缺少 " + std::string(missing));

    auto outcome = catalogue::pack_package(request);
    if (!outcome) {
        std::fprintf(stderr, "pack: %s\n", text::escape_controls_but_line_feeds(outcome.error().text).c_str());
        return 1;
    }
    // Printed before `written` is tested, so the problems are shown both for a package that was
    // written and for one that was held back.
    const std::string report = check_text(platform::path_text(outcome->package), outcome->problems);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (!outcome->written) {
        std::fprintf(stderr, "pack: 固件包有错误，未写入任何文件\n");
        return 1;
    }
    return 0;
}

}  // namespace oriel::cli
