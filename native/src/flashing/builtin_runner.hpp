#pragma once

#include "device/failure.hpp"
#include "flashing/runner.hpp"

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::flashing {

// The texts of the built-in flasher's failures.
inline constexpr const char* no_answer_text = "设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试";
// Sent as a warning when the board may still wait in download mode after the job.
inline constexpr const char* reset_by_hand_text =
    "⚠️ 警告: 设备可能仍在下载模式: 请按一下 RESET 键或重新上电，设备才会运行新固件";
inline constexpr std::string_view port_gone_text = "串口已断开：重新插入设备后点击刷新";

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
Result<void> flash_with_builtin(ProgressSink& sink, const FlashPlan& plan, const std::stop_token& stop = {});

}  // namespace oriel::flashing
