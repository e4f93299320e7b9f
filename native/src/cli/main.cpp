// oriel-flint-cli: the native side without the window, for automation and
// for people at a terminal. `invoke` answers exactly as the window's bridge.
#include "cli/commands.hpp"
#include "cli/nvs_commands.hpp"
#include "cli/package_commands.hpp"
#include "platform/arguments.hpp"
#include "platform/open_files.hpp"
#include "platform/termination.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage:\n"
    "  oriel-flint-cli invoke <command> [<args-json>]\n"
    "  oriel-flint-cli ports\n"
    "  oriel-flint-cli firmware\n"
    "  oriel-flint-cli flash (--port P [--port P ...] | --all-ports | --watch) --firmware DIR [--littlefs] [--baud N] "
    "[--json]\n"
    "  oriel-flint-cli check <package-dir>... [--json] | check --all [--json]\n"
    "  oriel-flint-cli pack --from <build-dir> --role <role> --version <version> --into <firmware-dir>\n"
    "                       [--littlefs <image>] [--name <name>] [--baud <n>] [--chip <chip>] [--force]\n"
    "  oriel-flint-cli nvs --csv <file> --size <bytes> --out <file>\n";

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string_view verb = argv[1];
    const std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    if (verb == "invoke") return oriel::cli::invoke(rest);
    if (verb == "ports") return oriel::cli::ports();
    if (verb == "firmware") return oriel::cli::firmware();
    if (verb == "flash") return oriel::cli::flash(rest);
    if (verb == "check") return oriel::cli::check(rest);
    if (verb == "pack") return oriel::cli::pack(rest);
    if (verb == "nvs") return oriel::cli::nvs(rest);
    std::fputs(usage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: Ctrl-C and the like end the running tool with us.
    oriel::platform::end_children_on_termination();
    oriel::platform::raise_open_file_limit();
    std::vector<std::string> arguments = oriel::platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return run(static_cast<int>(arguments.size()), pointers.data());
}
