#pragma once

#include <span>

namespace oriel::cli {

// `erase` and `read`: a whole board's flash erased, or read into a file, by
// the built-in flasher. 0 when done, 1 when it failed, 130 after Ctrl-C (the
// board is still sent out of download mode), 2 for a wrong command line.
int erase(std::span<char*> args);
int read(std::span<char*> args);

}  // namespace oriel::cli
