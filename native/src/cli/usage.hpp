#pragma once

#include "cli/command_table.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::cli {

// The program's help: how to call it and one line per command.
std::string program_help();

// "oriel-flint-cli {version}" and a line feed.
std::string version_line();

// One command's help: "用法: oriel-flint-cli " and its usage.
std::string command_help(const Command& command);

// Whether the arguments ask for help (`--help` or `-h`) rather than work.
bool asks_for_help(std::span<char* const> args);

// Writes what is wrong with the command line (when it says anything) and the
// command's usage to standard error, and returns 2, the status of a wrong
// command line.
int usage_error(std::string_view command, std::string_view problem = {});

// The command a mistyped name most likely meant, when one is close enough.
std::optional<std::string_view> closest_command(std::string_view typed);

}  // namespace oriel::cli
