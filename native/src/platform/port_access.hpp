#pragma once

#include <optional>
#include <string>

namespace oriel::platform {

// Why the current user cannot use `port`, as a text for the user that says
// what to do, when the port exists but the user lacks read and write access
// to it; nothing when access is fine or there is no such port (the tool
// reports that itself). Asks the system with an access check and never opens
// the port: opening one toggles its modem lines, which resets many boards.
std::optional<std::string> port_access_problem(const std::string& port);

}  // namespace oriel::platform
