/*
 * Binds each command name to its handler from the catalogue or flashing code. Callers reach a
 * handler by this exact text, so renaming one here breaks them.
 */
#include "app/commands.hpp"

#include "catalogue/catalogue.hpp"
#include "catalogue/ports.hpp"
#include "flashing/batch.hpp"
#include "flashing/job.hpp"

namespace oriel::app {

void register_commands(bridge::Registry& registry) {
    registry.add("list_serial_ports", catalogue::list_serial_ports_command);
    registry.add("list_firmware", catalogue::list_firmware_command);
    registry.add("flash_esp32", flashing::flash_esp32_command);
    registry.add("flash_batch", flashing::flash_batch_command);
    registry.add("cancel_batch", flashing::cancel_batch_command);
}

}  // namespace oriel::app
