/*
 * Answers with the serial ports or the firmware packages as JSON, taking them from the platform
 * and the catalogue. Neither command reads its arguments, and a failed lookup ends the call with
 * the error's text, so it cannot be mistaken for an empty list.
 */
#include "commands/catalogue_commands.hpp"

#include "catalogue/catalogue.hpp"
#include "catalogue/ports.hpp"
#include "json/write.hpp"

namespace oriel::commands {

asio::awaitable<bridge::CommandOutcome> list_serial_ports_command(const bridge::AppHandle&, const bridge::Arguments&) {
    auto ports = platform::list_serial_ports();
    if (!ports) co_return std::unexpected(std::move(ports.error().text));
    co_return bridge::answer(json::write_json(catalogue::port_entries(*ports)));
}

asio::awaitable<bridge::CommandOutcome> list_firmware_command(const bridge::AppHandle& app, const bridge::Arguments&) {
    auto packages = catalogue::list_firmware(app.resource_dir());
    if (!packages) co_return std::unexpected(std::move(packages.error().text));
    // Made an array explicitly, so that finding no packages is written as [] and not as null.
    auto entries = nlohmann::ordered_json::array();
    for (const catalogue::FirmwareInfo& package : *packages) {
        // The ordered JSON type keeps these keys as written here, env first and path last.
        entries.push_back({
            {"env", package.env},
            {"version", package.version},
            {"name", package.name},
            {"chip", package.chip},
            {"flash_size", package.flash_size},
            {"path", package.path},
        });
    }
    co_return bridge::answer(json::write_json(entries));
}

}  // namespace oriel::commands
