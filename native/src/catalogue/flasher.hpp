#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::catalogue {

// Which flasher writes a package: the flasher inside this program, or the
// external tool espflash. Some of a manifest's words only one of them follows.
enum class Flasher { built_in, espflash };

// Every flasher, in the order their names are offered.
inline constexpr std::array<Flasher, 2> all_flashers = {Flasher::built_in, Flasher::espflash};

// The flasher's name wherever it is read or written: requests, the command
// line, the flash log and the running jobs' list.
std::string_view flasher_name(Flasher flasher);

// The flasher of that name; nothing for a name that is none's.
std::optional<Flasher> flasher_named(std::string_view name);

// The names offered, each wrapped in `quote` and joined by `joiner`:
// "`built-in` or `espflash`".
std::string flasher_choices(std::string_view quote, std::string_view joiner);

}  // namespace oriel::catalogue
