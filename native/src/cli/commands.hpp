#pragma once

#include <span>

namespace oriel::cli {

// Each returns the process's exit status: 0 on success, 1 when the command
// failed, 2 for a wrong command line.
int invoke(std::span<char*> args);
int ports(std::span<char*> args);
int firmware(std::span<char*> args);
int flash(std::span<char*> args);

}  // namespace oriel::cli
