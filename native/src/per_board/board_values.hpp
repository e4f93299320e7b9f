#pragma once

#include "catalogue/manifest.hpp"
#include "catalogue/per_board.hpp"
#include "error/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oriel::per_board {

// A board's values as text, keyed as the package names them, in its order.
using Values = std::vector<std::pair<std::string, std::string>>;

// Where a package's per-board values go: what its manifest asks for, the
// role whose counter issues them, and the NVS partition of its table.
struct Target {
    catalogue::PerBoard spec;
    std::string role;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// The partition `spec` names, looked for in the partition table among the
// package's files; refused input when there is no such table or partition.
Result<Target> find_target(const catalogue::PerBoard& spec, std::string role, const std::filesystem::path& package_dir,
                           const std::vector<catalogue::FlashFile>& files);

// The text told when a package takes the board's MAC and the board gave
// none: a ROM in secure download mode reads no eFuse, so its MAC stays
// unknown.
inline constexpr const char* mac_unreadable_text =
    "无法读取设备的 MAC 地址（安全下载模式）: 此固件包的每板数据需要 MAC 地址";

// What the values of one board came to: the values and the partition's image.
struct BoardValues {
    Values values;
    std::string image;
};

// Takes one board's values: its counter number and CSV row issued for good
// (synced before this returns, so a board that then fails to be written
// keeps them), its MAC as connected, the fixed values; then makes the NVS
// image of them. What can be known to fail before anything is issued (no
// MAC for a package that takes it, no CSV given, a column it lacks,
// {station} with no station set) fails first.
Result<BoardValues> take_board_values(const Target& target, const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& values_csv, std::string_view mac,
                                      std::chrono::system_clock::time_point now);

// What the next board would get and what is left, without issuing anything.
struct Status {
    Values next;  // the values that need no board: counter and fixed
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    std::optional<std::string> station;
    std::optional<std::size_t> csv_rows_left;  // only for a package with a csv value and a CSV given
    std::optional<std::string> exhausted;      // numbers_used_up_text or rows_used_up_text
};
Result<Status> read_status(const catalogue::PerBoard& spec, std::string_view role, const std::filesystem::path& folder,
                           const std::optional<std::filesystem::path>& values_csv,
                           std::chrono::system_clock::time_point now);

}  // namespace oriel::per_board
