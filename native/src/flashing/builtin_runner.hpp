#pragma once

#include "device/connect.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"
#include "flashing/events.hpp"
#include "flashing/plan.hpp"
#include "flashing/runner.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oriel::flashing {

// The texts of the built-in flasher's failures.
inline constexpr const char* no_answer_text = "设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试";
// Sent as a warning when the board may still wait in download mode after the job.
inline constexpr const char* reset_by_hand_text =
    "⚠️ 警告: 设备可能仍在下载模式: 请按一下 RESET 键或重新上电，设备才会运行新固件";
inline constexpr std::string_view port_gone_text = "串口已断开：重新插入设备后点击刷新";
inline constexpr std::string_view unknown_flash_size_text =
    "无法读取设备的闪存容量（安全下载模式下不能擦除或读取整个闪存）";
// A rate the port's line cannot take, refused before the board hears anything.
inline std::string baud_refused_text(std::string_view port, std::uint32_t baud) {
    return "串口 " + std::string(port) + " 不支持波特率 " + std::to_string(baud);
}

// The user's words for a failure of the conversation with the board; a
// failure in an image names it by its path in `images`. Where a person can
// act, a second line says what to do next.
std::string failure_text(const device::Failure& failure, const std::vector<catalogue::FlashFile>& images);
// The same as an error with its kind: cancelled, the system's for an event, else the device's.
Error failure_error(const device::Failure& failure, const std::vector<catalogue::FlashFile>& images);

// Writes the plan's images with the flasher inside this program: one
// connection to the board's ROM loader for the whole job, every image
// compressed, all of them read back by MD5 after the last, then the board
// reset into its new firmware. Holds the port as the espflash run does, and
// blocks for as long as the board works, so it belongs on the blocking pool.
// A stop requested on `stop` ends it between two blocks with cancelled_text.
// The sink learns the board's chip and MAC as soon as the board names them.
// A package with per-board values gets them taken once the board is known
// (the sink learns them then), and their NVS image written after the
// package's images, read back by MD5 like them. A board of another chip is
// told which roles of the firmware folder under `resource_dir` fit it.
Result<void> flash_with_builtin(ProgressSink& sink, FlashPlan plan,
                                const std::optional<std::filesystem::path>& resource_dir,
                                const std::stop_token& stop = {});

// The built-in flasher as a job's runner; `resource_dir` is asked for the
// firmware folder at each run.
class BuiltinRunner final : public Runner {
public:
    explicit BuiltinRunner(std::function<std::optional<std::filesystem::path>()> resource_dir)
        : resource_dir_(std::move(resource_dir)) {}

    Result<void> flash(ProgressSink& sink, const FlashPlan& plan, const std::stop_token& stop) const override {
        return flash_with_builtin(sink, plan, resource_dir_ ? resource_dir_() : std::nullopt, stop);
    }
    bool writes_board_values() const override { return true; }

private:
    std::function<std::optional<std::filesystem::path>()> resource_dir_;
};

// What a session with a board does once the board is ready: its loader,
// what is known of the board, and the flash size its SPI_SET_PARAMS named.
using BoardWork =
    std::function<Result<void>(device::Loader& loader, const device::Identity& board, std::uint32_t flash_size)>;

// A session with a board that writes no package (an erase, a read): the port
// held, the board connected and identified, the flasher stub loaded where it
// runs (unless `use_stub` is false), SPI_SET_PARAMS with the detected flash
// size and the baud rate raised, then `work`; the board is sent out of
// download mode whatever happens. A board whose flash size cannot be read
// (secure download mode) is refused before `work`.
Result<void> with_builtin_board(ProgressSink& sink, const std::string& port, bool use_stub, const std::stop_token& stop,
                                const BoardWork& work);

}  // namespace oriel::flashing
