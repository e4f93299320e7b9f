#pragma once

#include "platform/serial_ports.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace oriel::catalogue {

// The page's view of the reported ports, in the reported order, as a JSON
// array of PortEntry objects (six members each, absent ones as null).
nlohmann::ordered_json port_entries(const std::vector<platform::SerialPortInfo>& ports);

}  // namespace oriel::catalogue
