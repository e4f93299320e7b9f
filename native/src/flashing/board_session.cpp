#include "flashing/board_session.hpp"

#include "device/flash_id.hpp"
#include "device/stub_choice.hpp"
#include "device/stub_start.hpp"
#include "device/watchdogs.hpp"
#include "device/writer.hpp"
#include "flashing/builtin_runner.hpp"

namespace oriel::flashing {

namespace {

using device::Failure;
using device::RomReason;

constexpr std::uint32_t rom_baud = 115200;
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::chrono::milliseconds reopen_pause{200};

Error session_error(const Failure& failure) { return failure_error(failure, {}); }

// Nothing feeds the watchdogs while the ROM waits on USB-Serial/JTAG: they
// would reset the chip mid-write. A ROM in secure download mode writes no
// register, so there they stay.
Result<void> quiet_watchdogs(BoardLink& link, const device::Identity& identity) {
    if (link.reset_kind() != device::ResetKind::usb_jtag) return {};
    if (identity.security && identity.security->secure_download_mode()) return {};
    if (auto quiet = device::disable_watchdogs(link.loader(), identity.chip); !quiet) {
        return fail(session_error(quiet.error()));
    }
    return {};
}

std::string rom_reason_text(RomReason reason, std::string_view chip) {
    const std::string name(chip);
    switch (reason) {
        case RomReason::asked: return "已要求不加载烧录程序";
        case RomReason::secure_download_mode: return "设备处于安全下载模式";
        case RomReason::secure_boot: return "已开启安全启动的 " + name + " 不能运行烧录程序";
        case RomReason::chip_revision: return "这一版本的 " + name + " 不能运行烧录程序";
        case RomReason::no_greeting: return "烧录程序没有启动";
        case RomReason::no_stub: return "没有 " + name + " 的烧录程序";
        case RomReason::refused: return "设备拒绝加载烧录程序";
    }
    return {};
}

Result<void> say(ProgressSink& sink, std::string text) {
    if (auto sent = sink.progress({"connecting", 0, 100, 10.0f, std::move(text)}); !sent) {
        return fail(sent.error().prefix("Failed to emit progress: "));
    }
    return {};
}

// The stub where the board runs one, else the ROM and why; a stub that never
// greets leaves the chip in code that is no loader, so the board is reset into
// its ROM again before the job goes on.
Result<std::optional<RomReason>> choose_loader(BoardLink& link, const device::Identity& identity,
                                               const device::ConnectOptions& options, bool use_stub,
                                               const device::Sleep& sleep) {
    if (!use_stub) return RomReason::asked;
    auto choice = device::choose_stub(link.loader(), identity.chip, identity.security);
    if (!choice) return fail(session_error(choice.error()));
    if (!choice->stub) return choice->reason;
    auto started = device::start_stub(link.loader(), *choice->stub);
    if (started) return std::nullopt;
    // Nothing runs yet when the ROM refuses the upload: it still answers.
    if (started.error().kind == Failure::Kind::device_error) return RomReason::refused;
    if (started.error().kind != Failure::Kind::stub_silent) return fail(session_error(started.error()));
    if (auto reopened = link.reopen(sleep); !reopened) return fail(std::move(reopened.error()));
    if (auto connected = device::connect(link.loader(), options, sleep); !connected) {
        return fail(session_error(connected.error()));
    }
    // The reset started the watchdogs again.
    if (auto quiet = quiet_watchdogs(link, identity); !quiet) return fail(std::move(quiet.error()));
    return RomReason::no_greeting;
}

}  // namespace

Result<BoardLink> BoardLink::open(std::string port, device::ResetKind reset_kind, std::stop_token stop) {
    BoardLink link(std::move(port), reset_kind, std::move(stop));
    if (auto opened = link.open_line(); !opened) return fail(std::move(opened.error()));
    return link;
}

Result<void> BoardLink::reopen(const device::Sleep& sleep) {
    loader_.reset();
    line_.reset();
    sleep(reopen_pause);
    return open_line();
}

Result<void> BoardLink::open_line() {
    auto line = platform::open_serial_line(port_, rom_baud);
    if (!line) {
        // A port that has gone: the system's words for it would be its own language's.
        if (line.error().kind == ErrorKind::not_found) {
            return fail(ErrorKind::not_found, "无法打开串口 " + port_ + ": " + std::string(port_gone_text));
        }
        return fail(line.error().prefix("无法打开串口 " + port_ + ": "));
    }
    line_ = std::move(*line);
    loader_.emplace(*line_, stop_);
    return {};
}

std::string flash_size_text(std::uint64_t bytes) {
    if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + "MB";
    return std::to_string(bytes / 1024) + "KB";
}

Result<BoardSession> start_board_session(BoardLink& link, ProgressSink& sink) {
    auto identity = device::identify(link.loader());
    if (!identity) return fail(session_error(identity.error()));
    link.set_chip(device::chip_by_image_id(identity->chip.image_chip_id));
    if (auto quiet = quiet_watchdogs(link, *identity); !quiet) return fail(std::move(quiet.error()));
    BoardSession session{.identity = std::move(*identity), .flash_size = std::nullopt, .secure_download = false};
    session.secure_download = session.identity.security && session.identity.security->secure_download_mode();
    sink.board({std::string(session.identity.chip.name), session.identity.mac, session.secure_download});

    if (auto attached = device::attach_flash(link.loader()); !attached) return fail(session_error(attached.error()));
    // Secure download mode reads no register: the size is the package's word then.
    if (!session.secure_download) {
        auto id = device::read_flash_id(link.loader(), session.identity.chip);
        if (!id) return fail(session_error(id.error()));
        if (*id) session.flash_size = device::flash_size_from_id(**id);
    }
    std::string connected = "已连接: " + std::string(session.identity.chip.name);
    if (!session.identity.mac.empty()) connected += ", MAC " + session.identity.mac;
    if (session.flash_size) connected += ", 闪存 " + flash_size_text(*session.flash_size);
    if (auto said = say(sink, std::move(connected)); !said) return fail(std::move(said.error()));
    return session;
}

Result<void> load_flasher(BoardLink& link, ProgressSink& sink, const BoardSession& session,
                          const device::ConnectOptions& options, bool use_stub, const device::Sleep& sleep) {
    auto rom = choose_loader(link, session.identity, options, use_stub, sleep);
    if (!rom) return fail(std::move(rom.error()));
    // Whatever took over the line since, stub or a reset ROM, is told the flash's pins too.
    if (!*rom || **rom == RomReason::no_greeting) {
        if (auto attached = device::attach_flash(link.loader()); !attached) {
            return fail(session_error(attached.error()));
        }
    }
    if (*rom) {
        return say(sink, "使用芯片 ROM 烧录: " + rom_reason_text(**rom, session.identity.chip.name));
    }
    return say(sink, "已加载烧录程序");
}

}  // namespace oriel::flashing
