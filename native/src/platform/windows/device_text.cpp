/*
 * Turns what Windows reports about a device into plain values. property_text makes UTF-8 of a
 * registry string, and identity_from_instance_id reads the kind of port, the USB ids and perhaps a
 * serial number out of the instance id, using hex_after for the ids.
 */
#include "platform/windows/device_text.hpp"

#include "platform/utf16.hpp"
#include "text/ascii.hpp"

#include <cctype>
#include <cwchar>

namespace oriel::platform::windows {

namespace {

constexpr unsigned long registry_string = 1;  // REG_SZ

// Four hex digits right after `key` (VID_ or PID_), anywhere in the id.
std::optional<std::uint16_t> hex_after(std::string_view id, std::string_view key) {
    // The bound leaves room for the key and four digits, so the substr below always yields four
    // characters. A key followed by anything else is passed over and the search goes on.
    for (std::size_t at = 0; at + key.size() + 4 <= id.size(); ++at) {
        if (!text::starts_with_ascii_nocase(id.substr(at), key)) continue;
        std::uint16_t value = 0;
        bool valid = true;
        for (char c : id.substr(at + key.size(), 4)) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                                  : -1;
            if (digit < 0) {
                valid = false;
                break;
            }
            // Each digit shifts the earlier ones up: 1A2B runs 1, 26, 418, 6699.
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        if (valid) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> property_text(bool found, unsigned long type, const unsigned char* data,
                                         unsigned long size) {
    if (!found || type != registry_string || data == nullptr) return std::nullopt;
    if (size > property_buffer_bytes) return std::nullopt;
    // `size` counts bytes, wchar_t units are two: 12 bytes give 6 units, terminators included.
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    // Keeps what follows the last semicolon: "@x.inf,%name%;Serial Port" becomes "Serial Port".
    if (const auto semicolon = text.rfind(L';'); semicolon != std::wstring_view::npos) {
        text.remove_prefix(semicolon + 1);
    }
    return to_utf8(text);
}

DeviceIdentity identity_from_instance_id(std::string_view instance_id) {
    DeviceIdentity identity;
    if (text::starts_with_ascii_nocase(instance_id, "BTHENUM\\")) {
        identity.kind = PortKind::bluetooth;
        return identity;
    }
    if (text::starts_with_ascii_nocase(instance_id, "PCI\\")) {
        identity.kind = PortKind::pci;
        return identity;
    }
    const auto vid = hex_after(instance_id, "VID_");
    const auto pid = hex_after(instance_id, "PID_");
    // Both ids or neither: with one missing, the identity keeps its defaults.
    if (!vid || !pid) return identity;
    identity.kind = PortKind::usb;
    identity.vid = *vid;
    identity.pid = *pid;
    // USB\VID_x&PID_y\<serial>: the last part is the device's serial number
    // unless Windows made one up, which always contains an ampersand.
    if (text::starts_with_ascii_nocase(instance_id, "USB\\")) {
        const auto slash = instance_id.rfind('\\');
        const auto last = instance_id.substr(slash + 1);
        // The prefix's own backslash is at index 3, so `slash > 4` asks for a second one.
        // USB\VID_1A2B&PID_0001\A7 has it at 21 and yields A7.
        if (slash > 4 && !last.empty() && last.find('&') == std::string_view::npos) {
            identity.serial_number = std::string(last);
        }
    }
    return identity;
}

}  // namespace oriel::platform::windows
