/*
 * Answers what can be flashed and where: the serial ports, the firmware packages under the
 * resource folder, and whether one package has a LittleFS image. Each command asks the platform or
 * the catalogue, ends with the error's text when that fails, and otherwise answers in JSON. None
 * of them awaits anything, so a lookup runs in one go on the thread that resumes the command. They
 * share no state.
 */
#include "commands/catalogue_commands.hpp"

#include "bridge/json_io.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/ports.hpp"
#include "json/strict_fields.hpp"
#include "json/write.hpp"
#include "platform/paths.hpp"

namespace oriel::commands {

asio::awaitable<bridge::CommandOutcome> list_serial_ports_command(const bridge::AppHandle&, const bridge::Arguments&) {
    auto ports = platform::list_serial_ports();
    if (!ports) co_return std::unexpected(std::move(ports.error().text));
    co_return bridge::answer(json::write_json(catalogue::port_entries(*ports)));
}

asio::awaitable<bridge::CommandOutcome> list_firmware_command(const bridge::AppHandle& app, const bridge::Arguments&) {
    auto packages = catalogue::list_firmware(app.resource_dir());
    if (!packages) co_return std::unexpected(std::move(packages.error().text));
    // Made an array from the start, so that an empty package list answers `[]`; a default JSON
    // value would be `null`.
    auto entries = nlohmann::ordered_json::array();
    for (const catalogue::FirmwareInfo& package : *packages) {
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

asio::awaitable<bridge::CommandOutcome> package_has_littlefs_command(const bridge::AppHandle&,
                                                                     const bridge::Arguments& args) {
    auto folder = bridge::read_argument(
        args, "package_has_littlefs", "firmware_path", [](const bridge::Arguments& value) -> Result<std::string> {
            // Checked first because get<std::string>() throws on another type, while the caller
            // expects a refusal as a Result.
            if (!value.is_string()) {
                return fail(ErrorKind::refused_input, json::invalid_type(value.type_name(), "a string"));
            }
            return value.get<std::string>();
        });
    if (!folder) co_return std::unexpected(std::move(folder.error().text));
    auto manifest = catalogue::load_manifest(platform::path_from_text(*folder) / "manifest.json");
    if (!manifest) co_return std::unexpected(std::move(manifest.error().text));
    // Both words are already complete JSON, so they need no writer.
    co_return bridge::answer(std::string(catalogue::has_littlefs_image(*manifest) ? "true" : "false"));
}

}  // namespace oriel::commands
