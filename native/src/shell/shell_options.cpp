/*
 * Reads the arguments in order and stops at the first unknown one, naming it in the error; an
 * empty command line leaves the defaults.
 */
#include "shell/shell.hpp"

namespace oriel::shell {

std::expected<ShellOptions, std::string> read_shell_options(std::span<const std::string_view> arguments) {
    ShellOptions options;
    for (const std::string_view argument : arguments) {
        if (argument == "--automation") {
            options.automation = true;
        } else {
            return std::unexpected("unknown option '" + std::string(argument) + "' (the only option is --automation)");
        }
    }
    return options;
}

}  // namespace oriel::shell
