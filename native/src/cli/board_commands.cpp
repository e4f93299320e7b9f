#include "cli/board_commands.hpp"

#include "cli/usage.hpp"
#include "flashing/board_tasks.hpp"
#include "platform/termination.hpp"
#include "text/control_escape.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

namespace oriel::cli {

namespace {

// What a shell shows for a program that SIGINT ended.
constexpr int interrupted_status = 130;
constexpr auto interrupt_poll = std::chrono::milliseconds(50);

struct BoardOptions {
    std::string port;
    bool stub = true;
};

Result<BoardOptions> read_options(std::span<char*> args) {
    BoardOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--port" && i + 1 >= args.size()) return fail(ErrorKind::refused_input, "--port 缺少值");
        if (arg == "--port") {
            options.port = args[++i];
        } else if (arg == "--no-stub") {
            options.stub = false;
        } else {
            return fail(ErrorKind::refused_input, "多余的参数: " + text::escape_controls(arg));
        }
    }
    if (options.port.empty()) return fail(ErrorKind::refused_input, "缺少 --port");
    return options;
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// A line per step.
class LinePrinter : public flashing::ProgressSink {
public:
    Result<void> progress(const flashing::FlashProgress& progress) override {
        if (progress.message != last_message_) {
            last_message_ = progress.message;
            say(text::escape_controls(progress.message));
        }
        return {};
    }
    void board(const flashing::BoardFacts&) override {}
    void boot(const flashing::BootReport&) override {}
    void board_values(const per_board::Values&) override {}

private:
    std::string last_message_;
};

// Runs `task` on a thread of its own; the first Ctrl-C stops it, and the
// task still sends the board out of download mode before it returns.
int run(const std::function<Result<void>(flashing::ProgressSink&, const std::stop_token&)>& task,
        std::string_view failed) {
    platform::count_interrupts(1);
    LinePrinter printer;
    std::stop_source stop;
    std::promise<Result<void>> promise;
    auto ended = promise.get_future();
    std::jthread worker([&] { promise.set_value(task(printer, stop.get_token())); });
    bool cancelled = false;
    while (ended.wait_for(interrupt_poll) != std::future_status::ready) {
        if (!cancelled && platform::interrupts_counted() > 0) {
            cancelled = true;
            std::fprintf(stderr, "正在取消…\n");
            stop.request_stop();
        }
    }
    const auto result = ended.get();
    if (result) return 0;
    std::fprintf(stderr, "%s: %s\n", failed.data(), text::escape_controls(result.error().text).c_str());
    return cancelled ? interrupted_status : 1;
}

}  // namespace

int erase(std::span<char*> args) {
    auto options = read_options(args);
    if (!options) return usage_error("erase", options.error().text);
    return run(
        [&](flashing::ProgressSink& sink, const std::stop_token& stop) {
            return flashing::erase_board(sink, options->port, options->stub, stop);
        },
        "擦除失败");
}

}  // namespace oriel::cli
