#pragma once

#include <span>

namespace oriel::cli {

// `monitor`: a board's console at the terminal until Ctrl-C (status 0); 1
// when the port cannot be had or goes away, 2 for a wrong command line.
int monitor(std::span<char*> args);

}  // namespace oriel::cli
