#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oriel::per_board {

// What this bench has issued of one role's serial numbers and CSV rows. All
// versions of a role share it: a new firmware version never starts the
// numbers again.
struct CounterState {
    std::uint64_t next = 1;                                        // the next number to issue
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // this bench's [first, last]
    std::vector<std::string> used_rows;                            // digests of the CSV rows issued
};

// The text told when this bench's range is used up.
inline constexpr const char* numbers_used_up_text = "序列号已用完";
// The text told when every row of the operator's CSV has been issued.
inline constexpr const char* rows_used_up_text = "CSV 中没有未使用的行";

// Where the counters live: `counters` in the program's state folder, beside
// the flash log; none when the system names no such folder.
std::optional<std::filesystem::path> counter_folder();

// The role's state as it stands (a role never counted yet: the first state).
// A state file that cannot be read as one is refused, never started afresh:
// that could issue a number twice.
Result<CounterState> read_counter(const std::filesystem::path& folder, std::string_view role);

// What one board was issued: its number and the index of its CSV row, each
// only when asked for.
struct Taken {
    std::optional<std::uint64_t> number;
    std::optional<std::size_t> row;
};

// Issues a board's number and (given `rows`, each a CSV row's digest in file
// order) the first row not issued before, together: under the role's file
// lock, the state is advanced and synced to the disk before they are handed
// out, so no crash afterwards can issue them again. Refused with
// numbers_used_up_text when the bench's range is used up, rows_used_up_text
// when every row was issued; then nothing is taken.
Result<Taken> take(const std::filesystem::path& folder, std::string_view role, bool number,
                   const std::vector<std::string>* rows);

// Issues the role's next number: under the role's file lock, the state is
// advanced and synced to the disk before the number is handed out, so no
// crash afterwards can issue it again. A bench whose range is used up is
// refused with numbers_used_up_text.
Result<std::uint64_t> take_number(const std::filesystem::path& folder, std::string_view role);

// Gives this bench the range [first, last]. The next number moves up to
// `first` but never down: what was issued stays issued.
Result<CounterState> set_range(const std::filesystem::path& folder, std::string_view role, std::uint64_t first,
                               std::uint64_t last);

// This bench's station name, which a counter format names as {station}:
// `station.txt` in the counters' folder; none when it was never set.
Result<std::optional<std::string>> read_station(const std::filesystem::path& folder);
// Sets it; a name must be one line of text, not empty.
Result<void> set_station(const std::filesystem::path& folder, std::string_view name);

// Issues the first of `rows` (each a row's digest, in file order) not issued
// before, recorded as the number is; its index, or rows_used_up_text.
Result<std::size_t> take_row(const std::filesystem::path& folder, std::string_view role,
                             const std::vector<std::string>& rows);

}  // namespace oriel::per_board
