/*
 * Imitates the output of an espflash write-bin run without opening a port or reading an image.
 * write_like_espflash reads the options, builds an Espflash and returns the exit code of its
 * run(), which logs, prints the facts, moves the bar and ends as asked. Whether standard error is
 * a terminal is asked once, at construction, and then decides both the colours and whether a bar
 * is drawn. Each write is flushed, so that a reader of both streams sees the output in step with
 * the run.
 */
#include "real_tool.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define STAND_IN_ISATTY _isatty
#define STAND_IN_FILENO _fileno
#else
#include <unistd.h>
#define STAND_IN_ISATTY isatty
#define STAND_IN_FILENO fileno
#endif

namespace {

// Goes back to the start of the line and erases all of it, so a shorter redraw leaves no remains
// of a longer one.
constexpr const char* clear_line = "\r\x1b[2K";
constexpr int bar_width = 40;

struct Options {
    std::string ending;
    int steps = 16;
    int step_ms = 0;
    std::string chip = "esp32";
};

// Words can be left off from the right: "fail 10" sets the ending and the steps and keeps 0 ms and
// esp32.
bool read_options(std::string_view text, Options& options) {
    std::istringstream words{std::string(text)};
    if (!(words >> options.ending)) return false;
    if (options.ending != "ok" && options.ending != "skip" && options.ending != "fail") return false;
    // At the end of the text the extraction leaves the default in place; a word that is no number
    // stores 0, which the check below refuses.
    if (words >> options.steps) {
        if (words >> options.step_ms) words >> options.chip;
    }
    // line() divides by steps, so 0 must not get through.
    return options.steps > 0 && options.step_ms >= 0;
}

// Skips the program's name at index 0. A name that comes last has no value after it and gives an
// empty string, as does a missing one.
std::string argument_after(const std::vector<std::string>& arguments, std::string_view name) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) return arguments[i + 1];
    }
    return {};
}

class Espflash {
public:
    Espflash(const Options& options, const std::vector<std::string>& arguments)
        : options_(options),
          terminal_(STAND_IN_ISATTY(STAND_IN_FILENO(stderr)) != 0),
          port_(argument_after(arguments, "--port")),
          // write-bin's address comes just before its file, after the options.
          address_(arguments.size() >= 2 ? arguments[arguments.size() - 2] : "0x0"),
          started_(std::chrono::steady_clock::now()) {}

    int run() {
        log("Serial port: '" + port_ + "'");
        log("Connecting...");
        facts();
        log("Using flash stub");
        if (options_.ending == "skip") {
            bar(0, "");
            finish("Skipped! (checksum matches)");
            return 0;
        }
        // The loop includes last: with 16 steps, "ok" draws positions 0 to 16 and "fail" 0 to 8. A
        // failing run of one step draws only position 0, as 1 / 2 is 0.
        const int last = options_.ending == "fail" ? options_.steps / 2 : options_.steps;
        for (int position = 0; position <= last; ++position) {
            bar(position, "");
            pause();
        }
        if (options_.ending == "fail") {
            fail();
            return 1;
        }
        bar(options_.steps, " Verifying...");
        finish(" OK!");
        return 0;
    }

private:
    void facts() const {
        std::printf("Chip type:         %s (revision v3.0)\n", options_.chip.c_str());
        std::printf("Crystal frequency: 40 MHz\n");
        std::printf("Flash size:        4MB\n");
        std::printf("Features:          WiFi, BT, Dual Core, 240MHz, Coding Scheme None\n");
        std::printf("MAC address:       24:0a:c4:12:34:56\n");
        // Standard output is usually buffered when it is a pipe; without this the facts could
        // arrive after later lines on standard error.
        std::fflush(stdout);
    }

    // env_logger: "[<time> INFO ] message", coloured on a terminal.
    void log(const std::string& message) const {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
#ifdef _WIN32
        // The two functions take their arguments in opposite order.
        gmtime_s(&utc, &now);
#else
        gmtime_r(&now, &utc);
#endif
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        if (terminal_) {
            std::fprintf(stderr, "\x1b[2m[\x1b[0m%s \x1b[32mINFO \x1b[0m\x1b[2m]\x1b[0m %s\n", stamp, message.c_str());
        } else {
            std::fprintf(stderr, "[%s INFO ] %s\n", stamp, message.c_str());
        }
        std::fflush(stderr);
    }

    // "[{elapsed_precise}] [{bar:40}] {pos:>7}/{len:7} {msg}"
    std::string line(int position, std::string_view suffix) const {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        // Position 5 of 16 gives 5 * 40 / 16 = 12: twelve "=", a ">" and 27 spaces. At the full
        // length the 40 "=" leave no room for ">".
        const int filled = position * bar_width / options_.steps;
        std::string drawn(static_cast<std::size_t>(filled), '=');
        if (filled < bar_width) drawn += '>';
        drawn.resize(bar_width, ' ');
        char text[256];
        // 3725 seconds read as 01:02:05. The suffix is printed by its length because a string_view
        // need not end in a zero byte, and text too long for the buffer is cut off.
        std::snprintf(text, sizeof text, "[%02lld:%02lld:%02lld] [%s] %7d/%-7d %s%.*s",
                      static_cast<long long>(elapsed / 3600), static_cast<long long>(elapsed / 60 % 60),
                      static_cast<long long>(elapsed % 60), drawn.c_str(), position, options_.steps, address_.c_str(),
                      static_cast<int>(suffix.size()), suffix.data());
        return text;
    }

    // indicatif draws nothing when standard error is no terminal.
    void bar(int position, std::string_view suffix) const {
        if (!terminal_) return;
        // Writes no line feed, so the next redraw lands on the same line.
        std::fprintf(stderr, "%s%s", clear_line, line(position, suffix).c_str());
        std::fflush(stderr);
    }

    // Finishing moves the bar to its end and leaves it on its own line.
    void finish(std::string_view message) const {
        if (!terminal_) return;
        // " OK!" brings its own space, while "Skipped!" needs one after the address.
        const std::string separator = message.starts_with(' ') ? "" : " ";
        // Drawn at full length whatever came before, so a skipped run jumps from 0 to the end.
        std::string last = line(options_.steps, "");
        std::fprintf(stderr, "%s%s%s%.*s\n", clear_line, last.c_str(), separator.c_str(),
                     static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
    }

    void pause() const {
        if (options_.step_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.step_ms));
    }

    // miette's report: the error's code, then the reason under a cross.
    void fail() const {
        // The last bar left the cursor on its line; this keeps the error off it.
        if (terminal_) std::fprintf(stderr, "\n");
        const char* cross = terminal_ ? "\x1b[31m×\x1b[0m" : "×";
        std::fprintf(stderr,
                     "Error: espflash::timeout\n\n  %s Error while running FlashData command\n  ╰─▶ Timeout while "
                     "running FlashData command\n",
                     cross);
        std::fflush(stderr);
    }

    Options options_;
    bool terminal_;
    std::string port_;
    std::string address_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

int write_like_espflash(std::string_view options_text, const std::vector<std::string>& arguments) {
    Options options;
    // Refused options end the run before any imitated output, with a code that run() itself does
    // not return.
    if (!read_options(options_text, options)) {
        std::fprintf(stderr, "stand-in: cannot read real-tool options: %.*s\n", static_cast<int>(options_text.size()),
                     options_text.data());
        return 99;
    }
    return Espflash(options, arguments).run();
}
