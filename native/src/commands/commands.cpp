/*
 * Ties command names to the functions that carry them out, and builds the handle those functions
 * receive.
 */
#include "commands/commands.hpp"

#include "commands/batch_commands.hpp"
#include "commands/catalogue_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/flash_commands.hpp"
#include "commands/log_commands.hpp"
#include "commands/per_board_commands.hpp"
#include "platform/paths.hpp"

namespace oriel::commands {

void register_commands(bridge::Registry& registry) {
    // Some commands repeat their name when they read arguments, as flash_batch,
    // package_has_littlefs and choose_file do, so a rename has to change both places.
    registry.add("list_serial_ports", list_serial_ports_command);
    registry.add("list_firmware", list_firmware_command);
    registry.add("package_has_littlefs", package_has_littlefs_command);
    registry.add("flash_esp32", flash_esp32_command);
    registry.add("flash_batch", flash_batch_command);
    registry.add("cancel_batch", cancel_batch_command);
    registry.add("cancel_flash", cancel_flash_command);
    registry.add("running_jobs", running_jobs_command);
    registry.add("flash_log_today", flash_log_today_command);
    registry.add("open_log_folder", open_log_folder_command);
    registry.add("per_board_status", per_board_status_command);
    registry.add("choose_file", choose_file_command);
}

bridge::AppHandle program_app_handle(bridge::Emitter& emitter, bridge::Runtime& runtime,
                                     bridge::FileChooser* file_chooser) {
    // Passes the resource_dir function itself, not a path. file_chooser may be null:
    // choose_file_command checks for that and answers with an error.
    return {platform::resource_dir, emitter, runtime, file_chooser};
}

}  // namespace oriel::commands
