#pragma once

#include <span>

namespace oriel::cli {

// `nvs`: an NVS partition image from a CSV in the manufacturing utility's
// format. Returns the exit status: 0 on success, 1 when the image could not
// be made or written, 2 for a wrong command line.
int nvs(std::span<char*> args);

}  // namespace oriel::cli
