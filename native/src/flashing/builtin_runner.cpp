#include "flashing/builtin_runner.hpp"

#include "catalogue/flash_numbers.hpp"
#include "device/chip_check.hpp"
#include "device/connect.hpp"
#include "device/erase.hpp"
#include "device/plain_writer.hpp"
#include "device/writer.hpp"
#include "flashing/board_session.hpp"
#include "flashing/boot_check.hpp"
#include "flashing/boot_log.hpp"
#include "flashing/boot_policy.hpp"
#include "flashing/byte_levels.hpp"
#include "flashing/chip_roles.hpp"
#include "per_board/counter.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/serial_line.hpp"
#include "platform/serial_ports.hpp"
#include "text/hex.hpp"

#include <chrono>
#include <thread>

namespace oriel::flashing {

namespace {

using device::Failure;

// What a person does next, the line under a failure's own.
constexpr const char* lost_connection_step = "检查数据线后重新插入，再重试；该板未写完，不能启动";
constexpr const char* digest_step = "重试一次；仍失败则该板可能损坏，请放到一边";

// How far the job got, in words: which image of how many, and how much of it
// the board had acknowledged.
std::string how_far(const Failure& failure, const std::vector<catalogue::FlashFile>& images) {
    const auto start = catalogue::parse_offset(images[failure.image].offset);
    std::string text = "第 " + std::to_string(failure.image + 1) + "/" + std::to_string(images.size()) + " 个镜像 " +
                       images[failure.image].path;
    if (!start || failure.offset <= *start) return text + " 尚未写入";
    const std::uint32_t written = failure.offset - *start;
    text += " 已写入 ";
    text += written >= 1024 ? std::to_string(written / 1024) + " KiB" : std::to_string(written) + " 字节";
    return text;
}

}  // namespace

std::string failure_text(const Failure& failure, const std::vector<catalogue::FlashFile>& images) {
    switch (failure.kind) {
        case Failure::Kind::no_answer: return no_answer_text;
        case Failure::Kind::connection_lost:
            // Before the first image, a lost line and a silent board ask the same of the user.
            if (failure.image >= images.size()) return no_answer_text;
            return "与设备的连接中断: " + images[failure.image].path + " 写到 0x" + text::hex_number(failure.offset) +
                   '\n' + lost_connection_step + "（" + how_far(failure, images) + "）";
        case Failure::Kind::device_error:
            return "设备报告错误: " + std::string(device::command_name(failure.command)) + " 返回 0x" +
                   text::hex_number(failure.status, 2);
        case Failure::Kind::unknown_chip: return "无法识别的芯片 (0x" + text::hex_number(failure.magic, 8) + ")";
        case Failure::Kind::cancelled: return std::string(cancelled_text);
        case Failure::Kind::digest_mismatch:
            return "校验失败: " + images.at(failure.image).path + " 写入后的内容与文件不一致\n" + digest_step;
        case Failure::Kind::event_failed: return "Failed to emit progress: " + failure.detail;
        case Failure::Kind::unsupported:
            return "设备的加载程序不支持 " + std::string(device::command_name(failure.command));
        case Failure::Kind::not_in_download_mode: return "设备未进入下载模式: " + failure.detail;
        case Failure::Kind::stub_silent: return "烧录程序没有启动";
    }
    return no_answer_text;
}

// A cancelled job and an undelivered event are not the board's doing and get kinds of their own;
// the remaining failures count as the device's.
Error failure_error(const Failure& failure, const std::vector<catalogue::FlashFile>& images) {
    const auto kind = failure.kind == Failure::Kind::cancelled      ? ErrorKind::cancelled
                      : failure.kind == Failure::Kind::event_failed ? ErrorKind::system
                                                                    : ErrorKind::device;
    return {kind, failure_text(failure, images)};
}

namespace {

// Before anything is written, a lost line and a silent board ask the same of the user.
Failure before_writing(Failure failure) {
    // The largest std::size_t is never below images.size(), so failure_text answers a lost
    // connection with no_answer_text and does not name an image that was not being written.
    failure.image = static_cast<std::size_t>(-1);
    return failure;
}

Result<std::vector<device::Image>> read_images(const FlashPlan& plan) {
    std::vector<device::Image> images;
    for (const auto& file : plan.package.images) {
        const auto offset = catalogue::parse_offset(file.offset);
        if (!offset) return fail(ErrorKind::refused_input, file.path + ": invalid offset " + file.offset);
        // Compressed as it is read: the job never holds an image's bytes whole.
        device::ImagePacker packer(*offset);
        const auto path = plan.package.package_dir / platform::path_from_text(file.path);
        auto read = platform::read_file_pieces(path, [&packer](std::string_view piece) {
            packer.add(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
            return true;
        });
        if (!read) return fail(read.error().suffix(": " + platform::path_text(path)));
        images.push_back(packer.finish());
        // A file system image is data, whatever its first byte: it names no chip.
        if (file.fs) images.back().header_chip_id.reset();
    }
    return images;
}

// The chip's own USB-Serial/JTAG port wants its own reset; every other port the bridges' ones.
std::vector<device::ResetKind> resets_for(const std::string& port) {
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> product;
    if (const auto ports = platform::list_serial_ports()) {
        for (const auto& info : *ports) {
            if (info.name != port || !info.usb) continue;
            vendor = info.usb->vid;
            product = info.usb->pid;
        }
    }
    return device::download_resets(vendor, product, platform::serial_lines_change_together());
}

// The bar follows the bytes that go over the line, image by image.
device::WriteEvents events_for(ProgressSink& sink, const FlashPlan& plan, const std::vector<device::Image>& images) {
    auto last_sent = std::make_shared<std::int32_t>(-1);
    std::vector<std::size_t> sizes;
    sizes.reserve(images.size());
    for (const auto& image : images) sizes.push_back(image.compressed.size());
    auto levels = std::make_shared<const ByteLevels>(std::move(sizes));
    return {
        .image_started = [&sink, &plan, last_sent, levels](std::size_t index) -> Result<void> {
            *last_sent = -1;
            const auto number = static_cast<std::uint32_t>(index + 1);
            const FlashProgress start{"flashing", number, plan.count(), levels->level(index, 0),
                                      "烧录 " + plan.package.images[index].path + " (" + std::to_string(number) + "/" +
                                          std::to_string(plan.count()) + ")"};
            return sink.progress(start);
        },
        .erasing = [&sink, &plan, levels](std::size_t index) -> Result<void> {
            return sink.progress({"flashing", static_cast<std::uint32_t>(index + 1), plan.count(),
                                  levels->level(index, 0), "擦除 " + plan.package.images[index].path + "…"});
        },
        .progress =
            [&sink, &plan, last_sent, levels](std::size_t index, std::size_t done, std::size_t total) {
                const auto value = static_cast<std::int32_t>(total == 0 ? 100 : done * 100 / total);
                if (value == *last_sent) return;
                *last_sent = value;
                std::ignore = sink.progress({"flashing", static_cast<std::uint32_t>(index + 1), plan.count(),
                                             levels->level(index, done),
                                             plan.package.images[index].path + ": " + std::to_string(value) + "%"});
            },
        .verifying = [&sink, &plan](std::size_t index) -> Result<void> {
            return sink.progress({"verifying", static_cast<std::uint32_t>(index + 1), plan.count(), 90.0f,
                                  "校验 " + plan.package.images[index].path});
        },
    };
}

// A NOR flash wraps around past its size: images that end beyond it would
// overwrite its first sectors, the bootloader among them.
std::optional<Error> flash_shortfall(std::optional<std::uint64_t> flash_size,
                                     const std::vector<device::Image>& images) {
    std::uint64_t end = 0;
    for (const auto& image : images) end = std::max(end, std::uint64_t{image.offset} + image.size);
    if (!flash_size || end <= *flash_size) return std::nullopt;
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    return Error{ErrorKind::refused_input, "闪存容量不足: 设备 " + flash_size_text(*flash_size) + "，固件包需要 " +
                                               std::to_string((end + mebibyte - 1) / mebibyte) + "MB"};
}

void sleep_for(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// From a board's download mode out, once: at the job's end whatever happens,
// or earlier where the job reads the board's console afterwards.
struct LeaveOnExit {
    BoardLink& link;
    ProgressSink& sink;
    bool left = false;
    // False where the lines could not reset the board (true once it was sent out).
    bool now() {
        if (std::exchange(left, true)) return true;
        return device::leave_download_mode(link.loader(), link.reset_kind(), link.chip(), sleep_for);
    }
    void warn() const { std::ignore = sink.progress({"warning", 0, 100, 0.0f, reset_by_hand_text}); }
    ~LeaveOnExit() {
        if (!now()) warn();
    }
};

// The baud rate of a session that writes no package.
constexpr std::uint32_t board_work_baud = 460800;

// After the write: out of download mode, then the board's console read on
// the same open port, so nothing it prints on its way up is missed.
Result<void> check_boot(ProgressSink& sink, const FlashPlan& plan, LeaveOnExit& leave, platform::SerialLine& line,
                        const std::stop_token& stop) {
    if (auto sent = sink.progress({"verifying", plan.count(), plan.count(), 90.0f, "检查启动..."}); !sent) {
        return fail(sent.error().prefix("Failed to emit progress: "));
    }
    const bool reset = leave.now();
    // What came before the reset's end belongs to a boot the reset cut short
    // (the loader's own reboot at FLASH_DEFL_END).
    line.discard_input();
    auto report = read_boot(line, {.console_baud = plan.package.console_baud, .expected = plan.package.app}, stop);
    // A board the lines could not reset has still left download mode where
    // its console shows an app running: then it needs no reset by hand.
    if (!reset && !(report && app_ran(*report))) leave.warn();
    if (!report) return fail(std::move(report.error()));
    sink.boot(*report);
    if (auto failure = boot_failure(*report, plan.package.boot_check)) return fail(std::move(*failure));
    return {};
}

std::string values_line(const per_board::Values& values) {
    std::string line = "每板数据:";
    for (const auto& [key, value] : values) {
        line += ' ';
        line += key;
        line += '=';
        line += value;
    }
    return line;
}

// Takes the board's own values and adds their NVS image to what is written,
// after the package's images, as one more image of the plan. The numbers are
// issued for good before this returns.
Result<void> add_board_values(ProgressSink& sink, FlashPlan& plan, std::vector<device::Image>& images,
                              const std::string& mac) {
    const auto& target = *plan.package.board_values;
    const auto folder = per_board::counter_folder();
    if (!folder) return fail(ErrorKind::not_found, "没有保存计数器的状态目录");
    std::optional<std::filesystem::path> values_csv;
    if (plan.options.values_csv) values_csv = platform::path_from_text(*plan.options.values_csv);
    auto taken = per_board::take_board_values(target, *folder, values_csv, mac, std::chrono::system_clock::now());
    if (!taken) return fail(std::move(taken.error()));
    sink.board_values(taken->values);
    if (auto sent = sink.progress({"connecting", 0, 100, 10.0f, values_line(taken->values)}); !sent) {
        return fail(sent.error().prefix("Failed to emit progress: "));
    }
    device::ImagePacker packer(target.offset);
    packer.add(std::span(reinterpret_cast<const std::uint8_t*>(taken->image.data()), taken->image.size()));
    images.push_back(packer.finish());
    images.back().header_chip_id.reset();
    plan.package.images.push_back({catalogue::hex(target.offset), "NVS " + target.spec.partition, std::nullopt});
    return {};
}

}  // namespace

Result<void> flash_with_builtin(ProgressSink& sink, FlashPlan plan,
                                const std::optional<std::filesystem::path>& resource_dir, const std::stop_token& stop) {
    if (stop.stop_requested()) return fail(cancelled_error());
    auto port_lock = lock_job_port(plan.port);
    if (!port_lock) return fail(std::move(port_lock.error()));
    auto images = read_images(plan);
    if (!images) return fail(std::move(images.error()));

    const device::ConnectOptions options{.resets = resets_for(plan.port)};
    auto link = BoardLink::open(plan.port, options.resets.front(), stop);
    if (!link) return fail(std::move(link.error()));
    // Asked before the board hears anything: a rate the line cannot take would
    // only show after CHANGE_BAUDRATE, as a board that stopped answering.
    if (auto takes = link->line().check_baud(plan.package.baud); !takes) {
        if (takes.error().kind != ErrorKind::refused_input) {
            return fail(takes.error().prefix("无法打开串口 " + plan.port + ": "));
        }
        return fail(ErrorKind::refused_input, baud_refused_text(plan.port, plan.package.baud));
    }
    if (auto connected = device::connect(link->loader(), options, sleep_for); !connected) {
        return fail(failure_error(before_writing(connected.error()), plan.package.images));
    }
    // From here on the board is in its download mode: whatever happens, it is
    // sent out of it where the line still allows, before the port closes.
    LeaveOnExit leave{*link, sink};

    auto session = start_board_session(*link, sink);
    if (!session) return fail(std::move(session.error()));
    device::Loader& loader = link->loader();
    const device::Chip& chip = session->identity.chip;
    if (auto wanted = device::chip_the_package_wants(chip, plan.package.chip, *images)) {
        return fail(ErrorKind::refused_input, "芯片不匹配: 设备是 " + std::string(chip.name) + "，固件包要求 " +
                                                  *wanted + '\n' + roles_for_chip_text(chip, resource_dir));
    }
    if (auto short_of = flash_shortfall(session->flash_size, *images)) return fail(std::move(*short_of));
    if (auto loaded = load_flasher(*link, sink, *session, options, plan.options.stub, sleep_for); !loaded) {
        return fail(std::move(loaded.error()));
    }
    if (plan.package.board_values) {
        if (auto added = add_board_values(sink, plan, *images, session->identity.mac); !added) return added;
    }

    const auto package_size = catalogue::parse_flash_size(plan.package.flash_size);
    const device::WriteSettings settings{
        .flash_size = static_cast<std::uint32_t>(session->flash_size.value_or(package_size.value_or(4u << 20))),
        .baud = plan.package.baud};
    if (auto prepared = device::prepare_flash(loader, settings, sleep_for); !prepared) {
        return fail(failure_error(before_writing(prepared.error()), plan.package.images));
    }
    if (plan.package.erase_flash) {
        if (auto said = sink.progress({"flashing", 0, 100, 10.0f, "擦除整个闪存…"}); !said) {
            return fail(said.error().prefix("Failed to emit progress: "));
        }
        if (auto erased = device::erase_whole_flash(loader, chip, settings.flash_size); !erased) {
            return fail(failure_error(before_writing(erased.error()), plan.package.images));
        }
    }
    const auto write = session->secure_download ? device::write_images_unverified : device::write_images;
    if (auto written = write(loader, chip, *images, events_for(sink, plan, *images)); !written) {
        return fail(failure_error(written.error(), plan.package.images));
    }
    if (plan.package.boot_check == catalogue::BootCheck::off) return {};
    return check_boot(sink, plan, leave, loader.line(), stop);
}

Result<void> with_builtin_board(ProgressSink& sink, const std::string& port, bool use_stub, const std::stop_token& stop,
                                const BoardWork& work) {
    if (stop.stop_requested()) return fail(cancelled_error());
    auto port_lock = lock_job_port(port);
    if (!port_lock) return fail(std::move(port_lock.error()));
    const device::ConnectOptions options{.resets = resets_for(port)};
    auto link = BoardLink::open(port, options.resets.front(), stop);
    if (!link) return fail(std::move(link.error()));
    if (auto connected = device::connect(link->loader(), options, sleep_for); !connected) {
        return fail(failure_error(before_writing(connected.error()), {}));
    }
    LeaveOnExit leave{*link, sink};
    auto session = start_board_session(*link, sink);
    if (!session) return fail(std::move(session.error()));
    if (!session->flash_size) return fail(ErrorKind::refused_input, std::string(unknown_flash_size_text));
    if (auto loaded = load_flasher(*link, sink, *session, options, use_stub, sleep_for); !loaded) {
        return fail(std::move(loaded.error()));
    }
    const auto flash_size = static_cast<std::uint32_t>(*session->flash_size);
    if (auto prepared =
            device::prepare_flash(link->loader(), {.flash_size = flash_size, .baud = board_work_baud}, sleep_for);
        !prepared) {
        return fail(failure_error(before_writing(prepared.error()), {}));
    }
    return work(link->loader(), session->identity, flash_size);
}

}  // namespace oriel::flashing
