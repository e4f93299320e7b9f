#include "cli/progress_bar.hpp"
#include "cli/values_words.hpp"

#include "cli/board_time.hpp"
#include "cli/boot_line.hpp"
#include "text/control_escape.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace oriel::cli {

namespace {
constexpr int bar_width = 30;
}

ProgressBar::ProgressBar(std::FILE* out) : out_(out), terminal_(isatty(fileno(out)) != 0) {}

void ProgressBar::show(std::string_view event, const nlohmann::ordered_json& payload) {
    const auto text = payload.find("message");
    const std::string message = text != payload.end() && text->is_string() ? text->get<std::string>() : "";
    // Messages carry image paths and port names, which a package or a system
    // may have chosen to steer the terminal: shown with their controls written out.
    if (event == "flash-complete") {
        finish();
        // On a line of its own: a failure's message may run over several.
        const std::string took = board_time(std::chrono::steady_clock::now() - started_);
        std::fprintf(out_, "%s\n用时 %s\n", text::escape_controls_but_line_feeds(message).c_str(), took.c_str());
        if (const auto boot = boot_detail(payload); !boot.empty()) {
            std::fprintf(out_, "%s\n", text::escape_controls_but_line_feeds(boot).c_str());
        }
        // The board's own values, kept by a failed board too: what its label needs.
        if (const auto values = values_words(payload); !values.empty()) {
            std::fprintf(out_, "%s\n", text::escape_controls(values).c_str());
        }
        completed_ = true;
        return;
    }
    const std::string shown = text::escape_controls(message);
    const auto stage = payload.find("stage");
    const std::string stage_now = stage != payload.end() && stage->is_string() ? stage->get<std::string>() : "";
    // Once the job moves on, the line that named the board is left as it stands.
    if (stage_ == "connecting" && stage_now != stage_) finish();
    stage_ = stage_now;
    const auto value = payload.find("percentage");
    const double percentage = value != payload.end() && value->is_number() ? value->get<double>() : 0.0;
    if (!terminal_) {
        std::fprintf(out_, "%5.1f%%  %s\n", percentage, shown.c_str());
        return;
    }
    const int filled = std::clamp(static_cast<int>(percentage * bar_width / 100.0), 0, bar_width);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(bar_width - filled), '.');
    // \x1b[K clears what a longer previous message left on the line.
    std::fprintf(out_, "\r[%s] %5.1f%%  %s\x1b[K", bar.c_str(), percentage, shown.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::note(std::string_view text) {
    finish();
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}

// Can be called again without harm: the newline is written only while a bar is open, so a caller's
// finish() after flash-complete adds no blank line.
void ProgressBar::finish() {
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
    std::fflush(out_);
}

}  // namespace oriel::cli
