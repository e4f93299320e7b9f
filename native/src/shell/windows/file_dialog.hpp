#pragma once

#include "bridge/file_chooser.hpp"
#include "shell/windows/page_outbox.hpp"

#include <windows.h>

namespace oriel::shell::windows {

// The message that has the window's thread show the dialog one call asks for.
inline constexpr UINT choose_file_message = deliver_message + 1;

// Shows the system's "open file" dialog modal to `owner` and returns once it
// is answered; the dialog runs its own message loop meanwhile, so the window
// keeps drawing and delivering. On the window's thread, in its apartment.
bridge::FileChoice show_file_dialog(HWND owner, const bridge::FileQuestion& question);

}  // namespace oriel::shell::windows
