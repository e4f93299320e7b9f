#pragma once

#include "error/error.hpp"

#include "bridge/emitter.hpp"
#include "flashing/events.hpp"

#include <expected>
#include <optional>
#include <string>

namespace oriel::commands {

inline constexpr const char* progress_event = "flash-progress";
inline constexpr const char* complete_event = "flash-complete";
inline constexpr const char* batch_progress_event = "batch-progress";
inline constexpr const char* batch_complete_event = "batch-complete";

// A single job's progress, sent as flash-progress.
class ProgressEvents final : public flashing::ProgressSink {
public:
    explicit ProgressEvents(bridge::Emitter& out) : out_(out) {}
    Result<void> progress(const flashing::FlashProgress& progress) override;
    void board(const flashing::BoardFacts& facts) override { board_ = facts; }
    const std::optional<flashing::BoardFacts>& board() const { return board_; }
    void boot(const flashing::BootReport& report) override { boot_ = report; }
    const std::optional<flashing::BootReport>& boot() const { return boot_; }
    void board_values(const per_board::Values& values) override { values_ = values; }
    const std::optional<per_board::Values>& board_values() const { return values_; }

private:
    bridge::Emitter& out_;
    std::optional<flashing::BoardFacts> board_;
    std::optional<flashing::BootReport> boot_;
    std::optional<per_board::Values> values_;
};

// One port's progress within a batch: batch-progress, the payload with its port added.
class PortProgressEvents final : public flashing::ProgressSink {
public:
    PortProgressEvents(bridge::Emitter& out, std::string port) : out_(out), port_(std::move(port)) {}
    Result<void> progress(const flashing::FlashProgress& progress) override;
    void board(const flashing::BoardFacts& facts) override { board_ = facts; }
    const std::optional<flashing::BoardFacts>& board() const { return board_; }
    void boot(const flashing::BootReport& report) override { boot_ = report; }
    const std::optional<flashing::BootReport>& boot() const { return boot_; }
    void board_values(const per_board::Values& values) override { values_ = values; }
    const std::optional<per_board::Values>& board_values() const { return values_; }

private:
    bridge::Emitter& out_;
    std::string port_;
    std::optional<flashing::BoardFacts> board_;
    std::optional<flashing::BootReport> boot_;
    std::optional<per_board::Values> values_;
};

// flash-complete with the job's outcome, the board it wrote when known, what
// the board's console showed after the write when it was read, and the
// board's own values once taken.
Result<void> send_complete(bridge::Emitter& emitter, const std::optional<Error>& error,
                           const std::optional<flashing::BoardFacts>& board,
                           const std::optional<flashing::BootReport>& boot = std::nullopt,
                           const std::optional<per_board::Values>& values = std::nullopt);

// batch-complete for one port, its board's "chip" and "mac", then "boot",
// then "per_board" when known. A result that cannot be shown must not stop
// the other ports, so nothing is reported back.
void send_batch_complete(bridge::Emitter& emitter, const std::string& port, const std::optional<Error>& error,
                         const std::optional<flashing::BoardFacts>& board,
                         const std::optional<flashing::BootReport>& boot = std::nullopt,
                         const std::optional<per_board::Values>& values = std::nullopt);

}  // namespace oriel::commands
