/*
 * Checks the exact JSON text that port_entries makes from a list of serial ports, so key order,
 * null handling and number format are fixed together by one string comparison.
 */
#include "catalogue/ports.hpp"
#include "platform/serial_ports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::catalogue {
namespace {

using platform::PortKind;
using platform::SerialPortInfo;
using platform::UsbIdentity;

TEST(PortEntries, MapsEachKindToItsWordAndNullsWhatItLacks) {
    // Two USB ports show that a missing text becomes null while the ids stay: 0x303A comes out as
    // 12346. The other three have no USB identity at all, so all four fields after the type are
    // null.
    const std::vector<SerialPortInfo> ports = {
        {"COM9", PortKind::usb, UsbIdentity{0x10C4, 0xEA60, "SER123", "Silicon Labs", "CP2102 USB to UART"}},
        {"COM10", PortKind::usb, UsbIdentity{0x303A, 0x1001, std::nullopt, std::nullopt, std::nullopt}},
        {"COM1", PortKind::pci, std::nullopt},
        {"COM4", PortKind::bluetooth, std::nullopt},
        {"COM2", PortKind::unknown, std::nullopt},
    };
    // Reported order kept, ids in decimal, the serial number left behind.
    EXPECT_EQ(
        port_entries(ports).dump(),
        R"([{"port_name":"COM9","port_type":"USB","description":"CP2102 USB to UART","manufacturer":"Silicon Labs","vid":4292,"pid":60000},)"
        R"({"port_name":"COM10","port_type":"USB","description":null,"manufacturer":null,"vid":12346,"pid":4097},)"
        R"({"port_name":"COM1","port_type":"PCI","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"COM4","port_type":"Bluetooth","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"COM2","port_type":"Unknown","description":null,"manufacturer":null,"vid":null,"pid":null}])");
    // An empty list must still give an array. A json value that was never made an array would dump
    // as "null".
    EXPECT_EQ(port_entries({}).dump(), "[]");
}

}  // namespace
}  // namespace oriel::catalogue
