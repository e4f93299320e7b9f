#pragma once

#include "shell/app_context.hpp"

#include <windows.h>

#include <expected>
#include <string>

namespace oriel::shell::windows {

// Registers the main window's class, with the program's icon, for `procedure`.
std::expected<void, std::string> register_main_window_class(WNDPROC procedure);

// Creates and shows the main window as `config` says, its content area sized
// to the configured logical size on its monitor. `owner` reaches the window
// procedure in CREATESTRUCTW::lpCreateParams.
std::expected<HWND, std::string> open_main_window(const WindowConfig& config, void* owner);

}  // namespace oriel::shell::windows
