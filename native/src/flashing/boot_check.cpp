#include "flashing/boot_check.hpp"

#include "flashing/boot_log.hpp"
#include "flashing/events.hpp"
#include "text/control_escape.hpp"
#include "text/terminal_text.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>

namespace oriel::flashing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds read_slice{100};

// The console cut into lines, and the bounded copy of it a person reads.
class ConsoleLines {
public:
    // Each whole line of `bytes` in turn, escape sequences removed.
    template <class Each>
    bool feed(std::span<const std::uint8_t> bytes, Each&& each) {
        for (const auto byte : bytes) {
            const char c = static_cast<char>(byte);
            if (c == '\n' || partial_.size() >= boot_line_bytes) {
                if (each(finish())) return true;
                if (c == '\n') continue;
            }
            if (c != '\r') partial_ += c;
        }
        return false;
    }

    // The line still open when the reading ends.
    void close() {
        if (!partial_.empty()) std::ignore = finish();
    }

    std::vector<std::string> take_log() { return std::move(log_); }

private:
    std::string finish() {
        auto line = text::utf8_lossy(text::without_escapes(partial_));
        partial_.clear();
        auto shown = text::escape_controls(line);
        // The first lines only: once one does not fit, no later one is kept.
        full_ = full_ || log_.size() == boot_log_lines || kept_bytes_ + shown.size() > boot_log_bytes;
        if (!full_) {
            kept_bytes_ += shown.size();
            log_.push_back(std::move(shown));
        }
        return line;
    }

    std::string partial_;
    std::vector<std::string> log_;
    std::size_t kept_bytes_ = 0;
    bool full_ = false;
};

}  // namespace

Result<BootReport> read_boot(platform::SerialLine& line, const BootCheckSettings& settings,
                             const std::stop_token& stop) {
    // A failed rate change leaves the loader's rate, which a console may still share.
    std::ignore = line.set_baud(settings.console_baud);
    BootLogReader reader(settings.expected);
    ConsoleLines lines;
    std::optional<BootReport> decided;
    auto deadline = Clock::now() + settings.window;
    std::array<std::uint8_t, 1024> buffer{};
    while (!decided) {
        if (stop.stop_requested()) return fail(cancelled_error());
        const auto now = Clock::now();
        if (now >= deadline) break;
        const auto wait = std::min(read_slice, std::chrono::ceil<milliseconds>(deadline - now));
        auto got = line.read(buffer, wait);
        if (!got) break;  // the line went: a native USB port re-enumerating after its reset
        const bool was_confirmed = reader.app_confirmed();
        lines.feed(std::span(buffer).first(*got), [&](const std::string& text) {
            decided = reader.read_line(text);
            return decided.has_value();
        });
        if (!was_confirmed && reader.app_confirmed()) deadline = std::min(deadline, Clock::now() + settings.settle);
    }
    lines.close();
    BootReport report = decided ? std::move(*decided) : reader.at_end();
    report.log = lines.take_log();
    return report;
}

}  // namespace oriel::flashing
