/*
 * Runs the two board jobs that write no package, the whole-flash erase and the read into a file.
 * Both hand a lambda to with_builtin_board, which locks the port, connects, loads the flasher and
 * prepares the flash before it calls the lambda with the loader, the board and the flash size. The
 * read streams its pieces into a ".part" file beside the target, which takes the target's name
 * only after device::read_flash has succeeded; a failed job removes it.
 */
#include "flashing/board_tasks.hpp"

#include "device/erase.hpp"
#include "device/flash_read.hpp"
#include "flashing/builtin_runner.hpp"
#include "platform/paths.hpp"
#include "text/hex.hpp"

#include <fstream>
#include <system_error>

namespace oriel::flashing {

namespace {

Result<void> say(ProgressSink& sink, const FlashProgress& progress) {
    if (auto sent = sink.progress(progress); !sent) return fail(sent.error().prefix("Failed to emit progress: "));
    return {};
}

// An empty total counts as done and is not divided by: 0 of 0 gives 100, 1 of 4 gives 25.
float share(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 100.0f : static_cast<float>(100.0 * static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace

Result<void> erase_board(ProgressSink& sink, const std::string& port, bool use_stub, const std::stop_token& stop) {
    return with_builtin_board(
        sink, port, use_stub, stop,
        [&](device::Loader& loader, const device::Identity& board, std::uint32_t flash_size) -> Result<void> {
            if (auto said = say(sink, {"erasing", 0, 100, 10.0f, "擦除整个闪存…"}); !said) return said;
            // With an empty image list, failure_error words a lost connection as a board that does
            // not answer.
            if (auto erased = device::erase_whole_flash(loader, board.chip, flash_size); !erased) {
                return fail(failure_error(erased.error(), {}));
            }
            return say(sink, {"completed", 100, 100, 100.0f, "闪存已擦除"});
        });
}

Result<std::uint32_t> read_board(ProgressSink& sink, const std::string& port, const ReadRequest& request, bool use_stub,
                                 const std::stop_token& stop) {
    std::uint32_t read = 0;
    auto part = request.out;
    part += ".part";
    auto done = with_builtin_board(
        sink, port, use_stub, stop,
        [&](device::Loader& loader, const device::Identity&, std::uint32_t flash_size) -> Result<void> {
            // The offset is tested first, so the subtraction cannot wrap, and no offset + size is
            // formed that could overflow 32 bits. With a 0x400000 flash and offset 0x3FF000,
            // 0x1000 bytes pass and 0x1001 are refused.
            if (request.offset >= flash_size || (request.size && *request.size > flash_size - request.offset)) {
                return fail(ErrorKind::refused_input,
                            "读取范围超出闪存: 设备闪存 0x" + text::hex_number(flash_size) + " 字节");
            }
            const std::uint32_t size = request.size.value_or(flash_size - request.offset);
            std::ofstream file(part, std::ios::binary | std::ios::trunc);
            if (!file) return fail(ErrorKind::system, "无法写入 " + platform::path_text(part));
            const std::string what =
                "读取 0x" + text::hex_number(request.offset) + " 起 " + std::to_string(size) + " 字节";
            if (auto said = say(sink, {"reading", 0, size, 0.0f, what}); !said) return said;
            // A line per 1% at most: a 16 MiB read is thousands of packets.
            const std::uint32_t step = std::max<std::uint32_t>(size / 100, 1);
            std::uint32_t shown = 0;
            const auto taken = device::read_flash(
                loader, request.offset, size,
                [&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
                    file.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
                    if (!file) return std::unexpected("无法写入 " + platform::path_text(part));
                    read += static_cast<std::uint32_t>(piece.size());
                    // For 1000 bytes the step is 10; the second test reports the last piece even
                    // where it falls short of a step.
                    if (read - shown >= step || read == size) {
                        shown = read;
                        std::ignore = sink.progress({"reading", read, size, share(read, size), what});
                    }
                    return {};
                });
            file.close();
            if (!taken) {
                // Needs its own text here: for this kind failure_text looks the image up with
                // images.at, which throws on the empty list passed below.
                if (taken.error().kind == device::Failure::Kind::digest_mismatch) {
                    return fail(ErrorKind::device, "校验失败: 读出的内容与设备计算的 MD5 不一致");
                }
                return fail(failure_error(taken.error(), {}));
            }
            std::error_code renamed;
            // Both names share a folder, so the rename stays on one file system and replaces an
            // older target.
            std::filesystem::rename(part, request.out, renamed);
            if (renamed)
                return fail(ErrorKind::system,
                            "无法写入 " + platform::path_text(request.out) + ": " + renamed.message());
            return say(sink, {"completed", size, size, 100.0f,
                              "已读取 " + std::to_string(size) + " 字节到 " + platform::path_text(request.out)});
        });
    // Also reached when the work never began, so a missing part file is no error and the job's own
    // failure is the one returned.
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return fail(std::move(done.error()));
    }
    return read;
}

}  // namespace oriel::flashing
