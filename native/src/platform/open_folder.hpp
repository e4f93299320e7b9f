#pragma once

#include "error/error.hpp"

#include <filesystem>

namespace oriel::platform {

// Shows `folder` in the system's file manager: through xdg-open on Linux,
// the shell's "open" verb on Windows. The failure says why it could not be
// handed over; what the file manager then does is its own affair.
Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace oriel::platform
