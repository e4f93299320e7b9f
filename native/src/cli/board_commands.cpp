/*
 * Runs the `erase` and `read` commands. The arguments are parsed first, and a bad one ends in a
 * usage error before any work on a board starts. Both commands then hand a task to one shared
 * runner, which executes it on a worker thread while the calling thread polls for Ctrl-C. The task
 * reports its steps to a sink that prints them, and its result comes back through a promise and
 * becomes the exit status.
 */
#include "cli/board_commands.hpp"

#include "cli/byte_count.hpp"
#include "cli/usage.hpp"
#include "flashing/board_tasks.hpp"
#include "flashing/running_jobs.hpp"
#include "platform/paths.hpp"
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
// The waiting loop has to look for a Ctrl-C itself; this is how long it waits for the task between
// two looks.
constexpr auto interrupt_poll = std::chrono::milliseconds(50);

// Offset and size are optional so that a missing one can be told from 0, which is a valid offset.
struct BoardOptions {
    std::string port;
    bool stub = true;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> size;
    bool all = false;  // --size all
    std::string out;
};

// `reading` admits --offset, --size and --out; for `erase` they fall through to the last branch
// and are refused as surplus arguments.
Result<BoardOptions> read_options(std::span<char*> args, bool reading) {
    BoardOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takes_value =
            arg == "--port" || (reading && (arg == "--offset" || arg == "--size" || arg == "--out"));
        // Checked before the branches below, so that their `++i` cannot run past the last
        // argument.
        if (takes_value && i + 1 >= args.size()) return fail(ErrorKind::refused_input, std::string(arg) + " 缺少值");
        if (arg == "--port") {
            options.port = args[++i];
        } else if (arg == "--no-stub") {
            options.stub = false;
        } else if (takes_value && arg == "--out") {
            options.out = args[++i];
        } else if (takes_value) {
            const std::string_view text = args[++i];
            if (arg == "--size" && text == "all") {
                options.all = true;
                continue;
            }
            const auto number = byte_count(text);
            // Both values must fit 32 bits: 0xFFFFFFFF passes, while 0x100000000 is refused here
            // because the cast below would cut it to 0. An offset of 0 is accepted, a size of 0 is
            // not.
            if (!number || *number > UINT32_MAX || (arg == "--size" && *number == 0)) {
                return fail(ErrorKind::refused_input, std::string(arg) + " 不是字节数: " + text::escape_controls(text) +
                                                          "（十进制或 0x 十六进制）");
            }
            (arg == "--offset" ? options.offset : options.size) = static_cast<std::uint32_t>(*number);
        } else {
            return fail(ErrorKind::refused_input, "多余的参数: " + text::escape_controls(arg));
        }
    }
    if (options.port.empty()) return fail(ErrorKind::refused_input, "缺少 --port");
    if (reading) {
        if (!options.offset) return fail(ErrorKind::refused_input, "缺少 --offset");
        if (!options.size && !options.all) return fail(ErrorKind::refused_input, "缺少 --size（字节数或 all）");
        if (options.out.empty()) return fail(ErrorKind::refused_input, "缺少 --out");
    }
    return options;
}

// Flushed after each line, so that a script reading through a pipe sees a step when it happens.
void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// A line per step; a read's progress each tenth of the way.
class LinePrinter : public flashing::ProgressSink {
public:
    Result<void> progress(const flashing::FlashProgress& progress) override {
        // A report that repeats the last message prints no second line, so a step may report its
        // percentage as often as it likes.
        if (progress.message != last_message_) {
            last_message_ = progress.message;
            say(text::escape_controls(progress.message));
        }
        if (progress.stage == "reading") {
            // Cut down to whole tenths: 37.5 gives 3 and prints 30%. A jump from 9 to 35 prints
            // just the 30% line, and 0% is not printed because last_tenth_ starts at 0.
            const int tenth = static_cast<int>(progress.percentage / 10.0f);
            if (tenth > last_tenth_) {
                last_tenth_ = tenth;
                say("  " + std::to_string(tenth * 10) + "%");
            }
        }
        // Printing never ends the job; a stop reaches the task through its stop token instead.
        return {};
    }
    void board(const flashing::BoardFacts&) override {}
    void boot(const flashing::BootReport&) override {}
    void board_values(const per_board::Values&) override {}

private:
    std::string last_message_;
    int last_tenth_ = 0;
};

// Runs `task` on a thread of its own; the first Ctrl-C stops it, and the
// task still sends the board out of download mode before it returns. It is
// listed as the process's running job until its last line is printed, so a
// signal that ends the program (SIGTERM, SIGHUP) stops it the same way and
// the program ends only after that line.
int run(const std::string& port,
        const std::function<Result<void>(flashing::ProgressSink&, const std::stop_token&)>& task,
        std::string_view failed) {
    platform::count_interrupts(1);
    LinePrinter printer;
    flashing::JobListing listing;
    listing.port = port;
    auto listed = flashing::running_jobs().add(std::move(listing));
    std::stop_source stop;
    // Passes a stop of the listing on to the source whose token the task watches. If the listing
    // was stopped already, the callback runs right here, so `stop` must exist before it.
    const std::stop_callback stopped_by_signal(listed.stop_token(), [&stop] { stop.request_stop(); });
    std::promise<Result<void>> promise;
    auto ended = promise.get_future();
    // Declared last so that it is destroyed first: the jthread joins before the printer, the stop
    // source and the promise, which its lambda uses by reference, go away.
    std::jthread worker([&] { promise.set_value(task(printer, stop.get_token())); });
    bool cancelled = false;
    // The loop goes on after a Ctrl-C until the task has returned; `cancelled` keeps the message
    // and the stop request to one time.
    while (ended.wait_for(interrupt_poll) != std::future_status::ready) {
        if (!cancelled && platform::interrupts_counted() > 0) {
            cancelled = true;
            std::fprintf(stderr, "正在取消…\n");
            stop.request_stop();
        }
    }
    const auto result = ended.get();
    // A task that still succeeded after a Ctrl-C counts as done and gives 0.
    if (result) return 0;
    // `failed` is printed through data(), so it must end in a NUL, as the callers' string literals
    // do.
    std::fprintf(stderr, "%s: %s\n", failed.data(), text::escape_controls(result.error().text).c_str());
    // A stop that came through the listing leaves `cancelled` false and gives 1, not 130.
    return cancelled ? interrupted_status : 1;
}

}  // namespace

int erase(std::span<char*> args) {
    auto options = read_options(args, false);
    if (!options) return usage_error("erase", options.error().text);
    // The lambda can hold the options by reference because run() returns only after the task has
    // ended.
    return run(
        options->port,
        [&](flashing::ProgressSink& sink, const std::stop_token& stop) {
            return flashing::erase_board(sink, options->port, options->stub, stop);
        },
        "擦除失败");
}

int read(std::span<char*> args) {
    auto options = read_options(args, true);
    if (!options) return usage_error("read", options.error().text);
    // The offset can be dereferenced because read_options refuses a `read` without one. With
    // `--size all` alone the size stays empty.
    const flashing::ReadRequest request{
        .offset = *options->offset, .size = options->size, .out = platform::path_from_text(options->out)};
    return run(
        options->port,
        [&](flashing::ProgressSink& sink, const std::stop_token& stop) -> Result<void> {
            // The runner takes tasks without a value, so what read_board returns on success is
            // dropped and only its error is handed on.
            auto read = flashing::read_board(sink, options->port, request, options->stub, stop);
            if (!read) return fail(std::move(read.error()));
            return {};
        },
        "读取失败");
}

}  // namespace oriel::cli
