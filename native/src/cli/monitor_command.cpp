#include "cli/monitor_command.hpp"

#include "cli/console_text.hpp"
#include "cli/usage.hpp"
#include "device/reset.hpp"
#include "flashing/builtin_runner.hpp"
#include "flashing/plan.hpp"
#include "platform/serial_line.hpp"
#include "platform/termination.hpp"
#include "text/control_escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace oriel::cli {

namespace {

// ESP-IDF's console speed, which boards print their boot log at.
constexpr std::uint32_t console_baud = 115200;
// How often Ctrl-C is looked for while the board is quiet.
constexpr auto read_slice = std::chrono::milliseconds(50);

struct MonitorOptions {
    std::string port;
    std::uint32_t baud = console_baud;
    bool reset = false;
};

Result<MonitorOptions> read_options(std::span<char*> args) {
    MonitorOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takes_value = arg == "--port" || arg == "--baud";
        if (takes_value && i + 1 >= args.size()) return fail(ErrorKind::refused_input, std::string(arg) + " 缺少值");
        if (arg == "--port") {
            options.port = args[++i];
        } else if (arg == "--baud") {
            const std::string_view text = args[++i];
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.baud);
            if (error != std::errc{} || end != text.data() + text.size() || options.baud == 0) {
                return fail(ErrorKind::refused_input, "不是波特率: " + text::escape_controls(text));
            }
        } else if (arg == "--reset") {
            options.reset = true;
        } else {
            return fail(ErrorKind::refused_input, "多余的参数: " + text::escape_controls(arg));
        }
    }
    if (options.port.empty()) return fail(ErrorKind::refused_input, "缺少 --port");
    return options;
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void show(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int monitor(std::span<char*> args) {
    auto options = read_options(args);
    if (!options) return usage_error("monitor", options.error().text);
    const std::string port = text::escape_controls(options->port);
    // A job writing the board owns its line; reading it too would take the loader's answers.
    auto lock = flashing::lock_job_port(options->port);
    if (!lock) {
        say(text::escape_controls(lock.error().text));
        return 1;
    }
    auto line = platform::open_serial_line(options->port, options->baud);
    if (!line) {
        const ErrorKind kind = line.error().kind;
        if (kind == ErrorKind::refused_input) {
            say(flashing::baud_refused_text(port, options->baud));
        } else {
            say("无法打开串口 " + port + ": " +
                (kind == ErrorKind::not_found ? std::string(flashing::port_gone_text)
                                              : text::escape_controls(line.error().text)));
        }
        return 1;
    }
    if (options->reset) {
        const auto sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
        // The port's open raised DTR with RTS, which holds IO0 low once RTS drops: IO0 is let go
        // first, so the board starts its firmware, not its download mode.
        std::vector<device::ResetStep> steps = {{.line = device::ResetStep::Line::dtr, .level = false}};
        std::ranges::copy(device::hard_reset(), std::back_inserter(steps));
        if (!device::play_reset(**line, steps, sleep)) {
            say("无法复位: 串口 " + port + " 没有 DTR/RTS 线，请按一下板上的 RESET 键");
        }
    }
    say("串口 " + port + " (" + std::to_string(options->baud) + ")：按 Ctrl-C 结束");

    // Ctrl-C is the way out: it ends the reading, not the program.
    platform::count_interrupts(1);
    ConsoleText console;
    std::array<std::uint8_t, 4096> buffer{};
    while (platform::interrupts_counted() == 0) {
        const auto got = (*line)->read(buffer, read_slice);
        if (!got) {
            show(console.finish());
            say("\n" + std::string(flashing::port_gone_text));
            return 1;
        }
        if (*got > 0) show(console.feed({reinterpret_cast<const char*>(buffer.data()), *got}));
    }
    show(console.finish());
    // The terminal has echoed ^C where the board's text stopped: what follows starts a line of its own.
    say("");
    return 0;
}

}  // namespace oriel::cli
