#pragma once

#include "error/error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace oriel::platform {

// Adds `line` to the end of the file with one appending write, so the lines
// of several writers (the jobs of a batch, other programs) never interleave.
// A missing file, and its folder, are created first, holding `header`: the
// file appears with its header already in it, so no writer ever adds a line
// before the header. The failure is the system's description.
Result<void> append_line(const std::filesystem::path& path, std::string_view header, std::string_view line);

}  // namespace oriel::platform
