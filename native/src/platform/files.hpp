#pragma once

#include <cstddef>
#include <expected>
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
// failure is the system's description ("Permission denied"). A larger file is
// never read whole, so a caller can refuse it cheaply.
std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t most);

// Hands the file to `take` piece by piece, in order, until the file ends or
// `take` answers false; the failure is the system's description.
std::expected<void, std::string> read_file_pieces(const std::filesystem::path& path,
                                                  const std::function<bool(std::string_view)>& take);

// Creates or replaces the file with `content`; the failure is the system's description.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view content);

// What is at `path`, links followed, found without opening it.
enum class EntryKind { missing, regular, other };
std::expected<EntryKind, std::string> entry_kind(const std::filesystem::path& path);

// Whether something is at `path`: true, false when nothing is, or the
// system's description when it cannot tell (a folder on the way that may not
// be searched).
std::expected<bool, std::string> path_exists(const std::filesystem::path& path);

}  // namespace oriel::platform
