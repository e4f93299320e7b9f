#pragma once

#include <span>

namespace oriel::cli {

// `nvs`: an NVS partition image from a CSV in the manufacturing utility's
// format. Returns the exit status: 0 on success, 1 when the image could not
// be made or written, 2 for a wrong command line.
int nvs(std::span<char*> args);

// `counter`: a role's serial-number counter as this bench holds it, its range
// set with --set-range, and the bench's station name set with --station.
// Returns 0, 1 when the state could not be read or kept, 2 for a wrong
// command line.
int counter(std::span<char*> args);

}  // namespace oriel::cli
