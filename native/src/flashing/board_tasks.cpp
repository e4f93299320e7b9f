#include "flashing/board_tasks.hpp"

#include "device/erase.hpp"
#include "flashing/builtin_runner.hpp"

namespace oriel::flashing {

namespace {

Result<void> say(ProgressSink& sink, const FlashProgress& progress) {
    if (auto sent = sink.progress(progress); !sent) return fail(sent.error().prefix("Failed to emit progress: "));
    return {};
}

}  // namespace

Result<void> erase_board(ProgressSink& sink, const std::string& port, bool use_stub, const std::stop_token& stop) {
    return with_builtin_board(
        sink, port, use_stub, stop,
        [&](device::Loader& loader, const device::Identity& board, std::uint32_t flash_size) -> Result<void> {
            if (auto said = say(sink, {"erasing", 0, 100, 10.0f, "擦除整个闪存…"}); !said) return said;
            if (auto erased = device::erase_whole_flash(loader, board.chip, flash_size); !erased) {
                return fail(failure_error(erased.error(), {}));
            }
            return say(sink, {"completed", 100, 100, 100.0f, "闪存已擦除"});
        });
}

}  // namespace oriel::flashing
