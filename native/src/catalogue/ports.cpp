/*
 * Turns a list of serial ports into a JSON array with one object per port, in the order given.
 */
#include "catalogue/ports.hpp"

namespace oriel::catalogue {

namespace {

// Without a default case, compilers can warn when a new kind is not handled; a value outside the
// enum still yields "Unknown".
const char* kind_word(platform::PortKind kind) {
    switch (kind) {
        case platform::PortKind::usb: return "USB";
        case platform::PortKind::pci: return "PCI";
        case platform::PortKind::bluetooth: return "Bluetooth";
        case platform::PortKind::unknown: break;
    }
    return "Unknown";
}

// Absent text becomes null, so it stays distinct from an empty string.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json port_entries(const std::vector<platform::SerialPortInfo>& ports) {
    auto entries = nlohmann::ordered_json::array();
    for (const platform::SerialPortInfo& port : ports) {
        // Every port gets all six keys in this order; a USB port's details then overwrite the
        // nulls, so readers need not test whether a key exists.
        nlohmann::ordered_json entry = {
            {"port_name", port.name}, {"port_type", kind_word(port.kind)},
            {"description", nullptr}, {"manufacturer", nullptr},
            {"vid", nullptr},         {"pid", nullptr},
        };
        // Only a USB port has an identity; the serial number stays behind.
        if (port.kind == platform::PortKind::usb && port.usb) {
            entry["description"] = optional_text(port.usb->product);
            entry["manufacturer"] = optional_text(port.usb->manufacturer);
            entry["vid"] = port.usb->vid;
            entry["pid"] = port.usb->pid;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace oriel::catalogue
