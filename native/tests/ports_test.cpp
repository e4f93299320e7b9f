#include "catalogue/ports.hpp"
#include "platform/serial_ports.hpp"
#include "support/catalogue_fixtures.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::catalogue {
namespace {

namespace fs = std::filesystem;
using platform::PortKind;
using platform::SerialPortInfo;
using platform::UsbIdentity;

TEST(PortEntries, MapsEachKindToItsWordAndNullsWhatItLacks) {
    const std::vector<SerialPortInfo> ports = {
        {"COM9", PortKind::usb, UsbIdentity{0x10C4, 0xEA60, "SER123", "Silicon Labs", "CP2102 USB to UART"}},
        {"COM10", PortKind::usb, UsbIdentity{0x303A, 0x1001, std::nullopt, std::nullopt, std::nullopt}},
        {"COM1", PortKind::pci, std::nullopt},
        {"COM4", PortKind::bluetooth, std::nullopt},
        {"COM2", PortKind::unknown, std::nullopt},
    };
    // Reported order kept, ids in decimal, the serial number left behind.
    EXPECT_EQ(port_entries(ports).dump(),
              R"([{"port_name":"COM9","port_type":"USB","description":"CP2102 USB to UART","manufacturer":"Silicon Labs","vid":4292,"pid":60000},)"
              R"({"port_name":"COM10","port_type":"USB","description":null,"manufacturer":null,"vid":12346,"pid":4097},)"
              R"({"port_name":"COM1","port_type":"PCI","description":null,"manufacturer":null,"vid":null,"pid":null},)"
              R"({"port_name":"COM4","port_type":"Bluetooth","description":null,"manufacturer":null,"vid":null,"pid":null},)"
              R"({"port_name":"COM2","port_type":"Unknown","description":null,"manufacturer":null,"vid":null,"pid":null}])");
    EXPECT_EQ(port_entries({}).dump(), "[]");
}

class NullEmitter : public bridge::Emitter {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
};

// Whatever ports this machine has, the command answers an array of
// six-member entries (or the system's error, which the sysfs tests cover).
TEST(ListSerialPortsCommand, AnswersPortEntriesOfThisMachine) {
    NullEmitter emitter;
    bridge::Runtime runtime(1, 1);
    const bridge::AppHandle app([] { return std::optional<fs::path>(); }, emitter, runtime);
    const auto answer = asio::co_spawn(runtime.executor(), list_serial_ports_command(app, nlohmann::json::object()),
                                       asio::use_future)
                            .get();
    ASSERT_TRUE(answer) << answer.error();
    const auto entries = nlohmann::ordered_json::parse(*answer);
    ASSERT_TRUE(entries.is_array());
    const auto direct = platform::list_serial_ports();
    ASSERT_TRUE(direct);
    EXPECT_EQ(entries, port_entries(*direct));
}

}  // namespace
}  // namespace oriel::catalogue
