#include "app/context_thread.hpp"
#include "bridge/app_handle.hpp"
#include "bridge/registry.hpp"
#include "bridge/runtime.hpp"
#include "commands/commands.hpp"
#include "commands/stop_jobs.hpp"
#include "platform/open_files.hpp"
#include "platform/process.hpp"
#include "platform/termination.hpp"
#include "shell/shell.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(101);
}

// A command line the program cannot honour is refused, never half-obeyed.
[[noreturn]] void usage_error(std::string_view message) {
    std::fprintf(stderr, "oriel-flint: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace oriel;
    platform::raise_open_file_limit();

    // The shell is the application builder and, with its bridge, the link
    // opener; it is also the emitter the commands send events through and the
    // window's file dialog.
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    auto options = shell::read_shell_options(arguments);
    if (!options) usage_error(options.error());
    auto made = shell::make_shell(*options);
    if (!made) usage_error(made.error());
    auto& shell = *made;

    bridge::Runtime runtime;
    const auto app = commands::program_app_handle(*shell, runtime, shell.get());
    bridge::Registry registry(app);
    commands::register_commands(registry);

    auto context = app::make_context_on_large_stack();
    if (!context) fatal(context.error().text);

    if (auto built = shell->build(std::move(*context), registry); !built) {
        fatal("error while running oriel-flint application: " + built.error());
    }
    if (auto ran = shell->run(); !ran) fatal("Failed to setup app: " + ran.error());

    // The window is closed. A flash job may still be running on the runtime;
    // waiting for it to finish (minutes) would keep a windowless process alive.
    // Each job is stopped instead, briefly waited for (a built-in job resets its
    // board out of download mode, an espflash job ends its tool); a tool still
    // running then is ended, since it must not keep the port busy after we are
    // gone, and the process ends here without unwinding. A second request to
    // end (SIGTERM after SIGTERM) does not wait for that.
    platform::end_at_once_on_termination();
    commands::stop_all_jobs(std::chrono::seconds(3));
    platform::end_all_children();
    std::fflush(nullptr);
    std::_Exit(0);
}
