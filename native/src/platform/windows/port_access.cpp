#include "platform/port_access.hpp"

namespace oriel::platform {

// Windows keeps no per-user rights on COM ports: a port is refused only while
// another program holds it, and the tool reports that itself.
std::optional<std::string> port_access_problem(const std::string&) { return std::nullopt; }

}  // namespace oriel::platform
