#pragma once

#include <span>

namespace oriel::cli {

// `check` and `pack`. Each returns the process's exit status: 0 on success,
// 1 when a package has an error or the command failed, 2 for a wrong command line.
int check(std::span<char*> args);
int pack(std::span<char*> args);

}  // namespace oriel::cli
