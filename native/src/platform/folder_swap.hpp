#pragma once

#include "error/error.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace oriel::platform {

// Puts the folder `from` in the place of the existing folder `to` and leaves
// what `to` held at `from`'s name; the failure is the system's description.
// On Linux one atomic exchange, so `to` never goes missing. On Windows, which
// has no such call for folders, three renames by way of `from` + ".swap":
// a stop between them leaves that name behind for finish_folder_swap.
Result<void> swap_folders(const std::filesystem::path& from, const std::filesystem::path& to);

// Completes a swap that stopped half-way, for `to` with its old content at
// `swap`: puts it back when `to` is missing. Nothing to do on Linux.
void finish_folder_swap(const std::filesystem::path& swap, const std::filesystem::path& to);

// The suffix of the name a Windows swap passes through.
inline constexpr const char* folder_swap_suffix = ".swap";

}  // namespace oriel::platform
