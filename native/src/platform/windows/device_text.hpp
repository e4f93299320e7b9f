#pragma once

// How the device registry's answers become port details; kept apart from the
// SetupAPI calls so the rules can be checked without a device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_ports.hpp"

namespace oriel::platform::windows {

// Room for one text property: 260 bytes, that is 130 UTF-16 units with the NUL.
inline constexpr unsigned long property_buffer_bytes = 260;

// A string property as SetupAPI returned it. `found` is false when the query
// failed (missing, or longer than the buffer); `type` is the registry type.
// Trailing NULs go, then only the part after the last semicolon stays (INF
// files write names as "%Key%;Text"). Absent unless it is a plain string.
std::optional<std::string> property_text(bool found, unsigned long type, const unsigned char* data, unsigned long size);

// What a device instance id says about the port behind it.
struct DeviceIdentity {
    PortKind kind = PortKind::unknown;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> serial_number;
};

// Reads an instance id such as USB\VID_10C4&PID_EA60\0001 or
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000.
DeviceIdentity identity_from_instance_id(std::string_view instance_id);

}  // namespace oriel::platform::windows
