#pragma once

#include "error/error.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace oriel::platform {

// Why a read refused something that is not a regular file (a FIFO, a device,
// a folder): such a thing is never opened, since opening a FIFO waits for a
// writer and opening a serial port can reset the board behind it.
inline constexpr const char* not_regular_text = "not a regular file";

// The first `most` bytes of a file, or all of it when it is shorter; the
// failure is the system's description ("Permission denied"), not found when
// nothing is there and refused input when it is no regular file. A larger
// file is never read whole, so a caller can refuse it cheaply.
Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t most);

// Hands the file to `take` piece by piece, in order, until the file ends or
// `take` answers false; fails as read_file_head does.
Result<void> read_file_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take);

// Creates or replaces the file with `content`; the failure is the system's
// description, not found when the folder is missing.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// What is at `path`, links followed, found without opening it.
enum class EntryKind { missing, regular, other };
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// Whether something is at `path`: true, false when nothing is, or the
// system's description when it cannot tell (a folder on the way that may not
// be searched).
Result<bool> path_exists(const std::filesystem::path& path);

}  // namespace oriel::platform
