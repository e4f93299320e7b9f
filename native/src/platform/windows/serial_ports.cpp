#include "platform/serial_ports.hpp"

#include "platform/owned.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/device_text.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <array>

namespace oriel::platform {

namespace {

using windows::error_of;
using windows::to_utf8;

// Tells Owned how to test and close a registry key. SetupDiOpenDevRegKey reports failure as
// INVALID_HANDLE_VALUE rather than null, so is_open has to reject both.
struct RegistryKey {
    using Value = HKEY;
    static constexpr Value empty = nullptr;
    static bool is_open(Value key) { return key != nullptr && key != INVALID_HANDLE_VALUE; }
    static void close(Value key) { ::RegCloseKey(key); }
};

// The same for a device information set, which also fails as INVALID_HANDLE_VALUE. The set must
// stay open while devices enumerated from it are in use.
struct DeviceList {
    using Value = HDEVINFO;
    static constexpr Value empty = nullptr;
    static bool is_open(Value devices) { return devices != nullptr && devices != INVALID_HANDLE_VALUE; }
    static void close(Value devices) { ::SetupDiDestroyDeviceInfoList(devices); }
};

std::optional<std::string> device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    std::array<unsigned char, windows::property_buffer_bytes> buffer{};
    DWORD type = 0;
    DWORD size = 0;
    const BOOL found = ::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, buffer.data(),
                                                           static_cast<DWORD>(buffer.size()), &size);
    // After a failed call size may hold the length the property needs, which can exceed the
    // buffer, so 0 is passed on instead.
    return windows::property_text(found != FALSE, type, buffer.data(), found ? size : 0);
}

std::optional<std::string> instance_id(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> buffer{};
    if (!::SetupDiGetDeviceInstanceIdW(devices, &device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr)) {
        return std::nullopt;
    }
    return to_utf8(buffer.data());
}

// The name the port is opened by lives in the device's hardware key.
std::optional<std::string> port_name(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const Owned<RegistryKey> key(::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!key) return std::nullopt;
    std::array<wchar_t, 256> buffer{};
    DWORD type = 0;
    // Counted in bytes: 255 characters of 2 bytes make 510. A longer value fails with
    // ERROR_MORE_DATA, and the device then counts as unnamed.
    DWORD size = sizeof(wchar_t) * (buffer.size() - 1);
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // A registry string may be stored with or without its terminating null, and size includes it
    // when present: "COM3" with one is 10 bytes or 5 characters, which the loop cuts to 4.
    std::wstring_view name(buffer.data(), size / sizeof(wchar_t));
    while (!name.empty() && name.back() == L'\0') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    return to_utf8(name);
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_serial_ports() {
    std::vector<SerialPortInfo> ports;
    // USB modems (some boards enumerate as one) are COM ports too.
    for (const GUID* device_class : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM}) {
        const Owned<DeviceList> owned(::SetupDiGetClassDevsW(device_class, nullptr, nullptr, DIGCF_PRESENT));
        if (!owned) return fail(error_of(::GetLastError()));
        HDEVINFO devices = owned.get();
        for (DWORD index = 0;; ++index) {
            SP_DEVINFO_DATA device{};
            // The setup API rejects the structure unless its size is filled in first.
            device.cbSize = sizeof device;
            if (!::SetupDiEnumDeviceInfo(devices, index, &device)) break;

            auto name = port_name(devices, device);
            // Printer ports share the Ports class but are no serial ports.
            if (!name || name->starts_with("LPT")) continue;

            SerialPortInfo port;
            port.name = std::move(*name);
            // A device whose id cannot be read is still listed, with its kind decided from an
            // empty id.
            const auto identity = windows::identity_from_instance_id(instance_id(devices, device).value_or(""));
            port.kind = identity.kind;
            if (identity.kind == PortKind::usb) {
                UsbIdentity usb;
                usb.vid = identity.vid;
                usb.pid = identity.pid;
                usb.serial_number = identity.serial_number;
                usb.manufacturer = device_property(devices, device, SPDRP_MFG);
                usb.product = device_property(devices, device, SPDRP_FRIENDLYNAME);
                port.usb = std::move(usb);
            }
            ports.push_back(std::move(port));
        }
    }
    // Same order on every listing, whatever order the device classes come in.
    std::ranges::stable_sort(ports, {}, &SerialPortInfo::name);
    return ports;
}

}  // namespace oriel::platform
