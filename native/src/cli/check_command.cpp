/*
 * Checks firmware packages, either the folders named on the command line or, with --all, those
 * found under the resource folder. Both ways fill two lists of equal length, the names to print
 * and the paths to check, which the last loop walks by one index. Each report is written as soon
 * as its package is checked, and one package with an error makes the exit status 1.
 */
#include "catalogue/catalogue.hpp"
#include "catalogue/package_check.hpp"
#include "cli/check_report.hpp"
#include "cli/flash_options.hpp"
#include "cli/package_commands.hpp"
#include "cli/usage.hpp"
#include "platform/paths.hpp"
#include "text/control_escape.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::cli {

namespace {

// Written by length, so the text needs no terminating NUL.
void write_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int check(std::span<char*> args) {
    bool json = false;
    bool all = false;
    auto flasher = catalogue::Flasher::built_in;
    std::vector<std::string> packages;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view text = args[i];
        if (text == "--json") {
            json = true;
        } else if (text == "--flasher") {
            // Tested before `++i` below moves on to the value.
            if (i + 1 == args.size()) return usage_error("check", "--flasher 缺少值");
            auto named = flasher_option(args[++i]);
            if (!named) return usage_error("check", named.error());
            flasher = *named;
        } else if (text == "--all") {
            all = true;
        } else if (text.starts_with("--")) {
            // Only a leading "--" marks an option; other text, such as "-x", is taken as a folder.
            return usage_error("check", "多余的参数: " + std::string(text));
        } else {
            packages.emplace_back(text);
        }
    }
    if (all && !packages.empty()) return usage_error("check", "--all 与固件包目录只能用其中一种");
    if (!all && packages.empty()) return usage_error("check", "缺少固件包目录（或 --all）");

    std::vector<std::filesystem::path> folders;
    if (all) {
        auto found = catalogue::package_folders(platform::resource_dir());
        if (!found) {
            // A failed search is a failure of the command, not of its command line, hence 1 and no
            // usage text.
            std::fprintf(stderr, "%s\n", text::escape_controls_but_line_feeds(found.error().text).c_str());
            return 1;
        }
        folders = std::move(*found);
        // Keeps packages[i] the printed name of folders[i]; the two lists must stay in the same
        // order.
        for (const auto& folder : folders) packages.push_back(platform::path_text(folder));
    } else {
        for (const auto& package : packages) folders.push_back(platform::path_from_text(package));
    }

    bool failed = false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto problems = catalogue::check_package(folders[i], flasher);
        // The check has already run on the line above, so a failure does not keep later packages
        // from being checked.
        failed = failed || catalogue::has_error(problems);
        // The JSON line comes without a line feed and gets one here; the text report brings its
        // own.
        write_out(json ? check_json_line(packages[i], problems) + '\n' : check_text(packages[i], problems));
    }
    return failed ? 1 : 0;
}

}  // namespace oriel::cli
