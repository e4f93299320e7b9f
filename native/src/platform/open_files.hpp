#pragma once

namespace oriel::platform {

// Raises this process's soft limit on open files to its hard limit, as
// servers do: every port of a batch needs a lock, pipes and a terminal for
// its tool, and distributions start programs with a soft limit far below
// what the hard limit allows. Nothing to do on Windows.
void raise_open_file_limit();

}  // namespace oriel::platform
