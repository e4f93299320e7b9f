#include "platform/open_files.hpp"

namespace oriel::platform {

// Windows has no per-process limit on handles to raise.
void raise_open_file_limit() {}

}  // namespace oriel::platform
