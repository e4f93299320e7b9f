#pragma once

#include "error/error.hpp"

#include <filesystem>
#include <string_view>

namespace oriel::platform {

// Replaces the file's content with `content` so that a crash or a power cut
// at any moment leaves either the old content or the new, and the new is on
// the disk when this returns: written aside, synced, moved over the file,
// and (on POSIX) the folder synced. The failure is the system's description.
Result<void> replace_file_synced(const std::filesystem::path& path, std::string_view content);

}  // namespace oriel::platform
