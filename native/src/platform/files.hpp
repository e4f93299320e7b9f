#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace oriel::platform {

// The first `most` bytes of a file, or all of it when it is shorter; the
// failure is the system's description ("Permission denied"). A larger file is
// never read whole, so a caller can refuse it cheaply.
std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t most);

// Whether something is at `path`: true, false when nothing is, or the
// system's description when it cannot tell (a folder on the way that may not
// be searched).
std::expected<bool, std::string> path_exists(const std::filesystem::path& path);

}  // namespace oriel::platform
