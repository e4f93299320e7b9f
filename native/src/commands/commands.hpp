#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

// Registers the program's commands. The window and the console
// companion share this, so both answer every call the same way.
void register_commands(bridge::Registry& registry);

// The handle both programs give their commands, so both find the same
// resources (an installed copy's in ../share, a build's beside the program);
// only the window has a file dialog.
bridge::AppHandle program_app_handle(bridge::Emitter& emitter, bridge::Runtime& runtime,
                                     bridge::FileChooser* file_chooser = nullptr);

}  // namespace oriel::commands
