#pragma once

#include "error/error.hpp"

#include "bridge/registry.hpp"
#include "cli/flash_options.hpp"
#include "cli/session.hpp"

#include <expected>
#include <string>
#include <vector>

namespace oriel::cli {

// `flash` with several ports or --all-ports: one batch, shown as a live table
// or, with --json, as the batch's event lines and the answer. Exit status 0
// when every job succeeded, 1 otherwise.
int flash_ports(const FlashOptions& options);

// The names of the ports list_serial_ports reports now, in its order.
Result<std::vector<std::string>> port_names(Session& session);

// The exit status a flash_batch answer stands for.
int batch_status(const bridge::Answer& answer);

}  // namespace oriel::cli
