#pragma once

#include <span>
#include <string_view>

namespace oriel::cli {

// One command of the console program. A new command is its `run` and a row in
// command_table.cpp: the program's help, `<name> --help`, the usage printed
// after a wrong command line and the hint for a mistyped name all come from
// that row.
struct Command {
    std::string_view name;
    // One line in the program's help.
    std::string_view summary;
    // What follows "用法: oriel-flint-cli ": the synopsis, then one line per
    // option, each line ending in a line feed.
    std::string_view usage;
    // The process's exit status: 0 on success, 1 when the command failed, 2
    // for a wrong command line. `--help` and `-h` never reach it.
    int (*run)(std::span<char*> args);
};

// Every command, in the order the program's help lists them.
std::span<const Command> console_commands();

// The command of that exact name, or none.
const Command* find_command(std::string_view name);

}  // namespace oriel::cli
