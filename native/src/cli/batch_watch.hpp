#pragma once

#include "cli/flash_options.hpp"

namespace oriel::cli {

// `flash --watch`: polls the port list twice a second and flashes every port
// that appears, once; a port that goes away and comes back is flashed again.
// The first Ctrl-C stops watching and waits for the running jobs, a second
// one ends them. Each job prints one result line (--json: its event lines).
// Exit status 0 when every job succeeded, 1 otherwise.
int watch_ports(const FlashOptions& options);

}  // namespace oriel::cli
