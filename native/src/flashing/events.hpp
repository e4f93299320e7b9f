#pragma once

#include "error/error.hpp"
#include "flashing/board_facts.hpp"
#include "flashing/boot_report.hpp"
#include "per_board/board_values.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::flashing {

// Payload of flash-progress; members are written in this order.
struct FlashProgress {
    std::string stage;
    std::uint32_t current = 0;
    std::uint32_t total = 100;
    float percentage = 0.0f;
    std::string message;
};

// Payload of flash-complete; written with its keys in alphabetical order,
// "chip" and "mac" only when the job learnt which board it wrote, "boot" only
// when the built-in flasher read the board's console after the write,
// "per_board" only once the board's own values were taken.
struct FlashResult {
    bool success = false;
    std::string message;
    std::optional<BoardFacts> board;
    std::optional<BootReport> boot = std::nullopt;
    std::optional<per_board::Values> board_values = {};
};

// A board's values as the events carry them: {"key": "value", ...} in the package's order.
nlohmann::ordered_json values_object(const per_board::Values& values);

// The error of a job ended through its stop token.
inline constexpr std::string_view cancelled_text = "已取消";
inline Error cancelled_error() { return {ErrorKind::cancelled, std::string(cancelled_text)}; }

// How a job's end is told: success (and, for a board written without a
// read-back check, that it was not checked), or "烧录失败: " and its error (a
// cancelled one with "该板未写完" on a line under it); with the board where it
// is known.
FlashResult job_outcome(const std::optional<Error>& error, const std::optional<BoardFacts>& board = std::nullopt);

// The "boot" member of flash-complete and batch-complete:
// {"outcome": "booted"|"failed"|"unknown", "detail": …, "log": [line, …]}.
nlohmann::ordered_json to_object(const BootReport& report);

// A progress payload as a JSON object. The percentage keeps the shortest text
// of its float ("36.666664", "50.0"); one that is not finite is null.
nlohmann::ordered_json to_object(const FlashProgress& progress);

// JSON text of a payload; fails with the writer's description when a text is
// not valid UTF-8.
Result<std::string> to_json(const FlashProgress& progress);
Result<std::string> to_json(const FlashResult& result);

// Where a job's progress goes. A send that fails says why the delivery
// failed. Implementations must accept calls from any thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual Result<void> progress(const FlashProgress& progress) = 0;
    // The board the job writes, once the flasher has learnt it; the job's
    // outcome carries it. Called from the job's thread.
    virtual void board(const BoardFacts& facts) = 0;
    // What the board's console showed after the write. Called from the job's thread.
    virtual void boot(const BootReport& report) = 0;
    // The board's own values, once taken (only a package with per-board
    // values has them). Called from the job's thread.
    virtual void board_values(const per_board::Values& values) = 0;
};

}  // namespace oriel::flashing
