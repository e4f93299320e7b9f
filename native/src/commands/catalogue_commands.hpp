/*
 * Declares the commands that answer with the serial ports and the firmware packages.
 */
#pragma once

#include "bridge/registry.hpp"

namespace oriel::commands {

asio::awaitable<bridge::CommandOutcome> list_serial_ports_command(const bridge::AppHandle& app,
                                                                  const bridge::Arguments& args);

// Each entry has env, version, name, chip, flash_size and path, all taken from the package's
// catalogue record.
asio::awaitable<bridge::CommandOutcome> list_firmware_command(const bridge::AppHandle& app,
                                                              const bridge::Arguments& args);

}  // namespace oriel::commands
