#pragma once

#include "bridge/emitter.hpp"
#include "bridge/file_chooser.hpp"
#include "bridge/registry.hpp"
#include "shell/app_context.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::shell {

struct ShellOptions {
    // Lets a WebDriver drive the window; off unless asked for.
    bool automation = false;
};

// A desktop shell: one event loop, the window with its web view, the stored
// pages under one origin, the page-side bridge and the link opener. One
// implementation per platform. It is the application's event emitter too
// (events reach every listener of every page), and its window's file dialog
// (refused while the window is not open or another dialog is).
class Shell : public bridge::Emitter, public bridge::FileChooser {
public:
    // Sets up the event loop, the page origin and the bridge to `registry`;
    // no window exists yet. Fails when the platform has no usable display.
    virtual std::expected<void, std::string> build(AppContext context, const bridge::Registry& registry) = 0;

    // Runs the event loop: creates the main window once the loop is ready and
    // returns when that window is closed, or with the error that kept the
    // window or its web view from being created.
    virtual std::expected<void, std::string> run() = 0;
};

// The program's command line (without the program's name) as shell options;
// fails, saying why, on anything it does not know.
std::expected<ShellOptions, std::string> read_shell_options(std::span<const std::string_view> arguments);

// The shell of this platform, or why it cannot honour `options`.
std::expected<std::unique_ptr<Shell>, std::string> make_shell(ShellOptions options);

}  // namespace oriel::shell
