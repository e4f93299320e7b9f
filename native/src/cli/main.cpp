// oriel-flint-cli: the native side without the window, for automation and
// for people at a terminal. `invoke` answers exactly as the window's bridge.
#include "cli/command_table.hpp"
#include "cli/usage.hpp"
#include "commands/stop_jobs.hpp"
#include "platform/arguments.hpp"
#include "platform/open_files.hpp"
#include "platform/termination.hpp"
#include "text/control_escape.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

int run(std::span<char*> args) {
    using namespace oriel::cli;
    if (args.empty()) {
        std::fputs(program_help().c_str(), stderr);
        return 2;
    }
    const std::string_view verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(program_help().c_str(), stdout);
        return 0;
    }
    if (verb == "--version") {
        std::fputs(version_line().c_str(), stdout);
        return 0;
    }
    const Command* command = find_command(verb);
    if (command == nullptr) {
        std::string text = "未知命令 (unknown command): " + oriel::text::escape_controls(verb);
        if (const auto closest = closest_command(verb)) text += "；是否要输入 " + std::string(*closest) + "？";
        text += "\n\n" + program_help();
        std::fputs(text.c_str(), stderr);
        return 2;
    }
    const auto rest = args.subspan(1);
    if (asks_for_help(rest)) {
        std::fputs(command_help(*command).c_str(), stdout);
        return 0;
    }
    return command->run(rest);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: a signal that ends the program ends each job
    // first as a cancel does (a board is sent out of download mode, the job's
    // line is logged), for at most a second, then the running tools with us.
    oriel::platform::end_children_on_termination([] { oriel::commands::stop_all_jobs(std::chrono::seconds(1)); });
    oriel::platform::raise_open_file_limit();
    std::vector<std::string> arguments = oriel::platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return run(std::span<char*>(pointers.data(), arguments.size()).subspan(arguments.empty() ? 0 : 1));
}
