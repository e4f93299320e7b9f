#pragma once

#include "bridge/registry.hpp"

namespace oriel::app {

// Registers the program's commands. The window and the console
// companion share this, so both answer every call the same way.
void register_commands(bridge::Registry& registry);

}  // namespace oriel::app
