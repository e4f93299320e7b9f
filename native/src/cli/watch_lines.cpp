#include "cli/watch_lines.hpp"
#include "cli/values_words.hpp"

#include "cli/board_time.hpp"
#include "cli/boot_line.hpp"
#include "cli/stage_words.hpp"
#include "text/control_escape.hpp"
#include "text/display_width.hpp"

#include <limits>

namespace oriel::cli {

namespace {

// With its controls written out (a port name or an image path must not steer
// the terminal); line feeds are left for the line fitting to turn into spaces.
std::string text_member(const nlohmann::ordered_json& payload, const char* key) {
    const auto found = payload.find(key);
    return found != payload.end() && found->is_string()
               ? text::escape_controls_but_line_feeds(found->get<std::string>())
               : std::string();
}

// Within one stage and image only a percentage moves on ("{path}: 45%");
// any other new text is a step of its own, though its stage and image are
// those before it: "擦除 {path}…" before an image's blocks, "擦除整个闪存…",
// "检查启动..." after the last image's check.
bool new_step(std::string_view message, std::string_view last) { return message != last && !message.ends_with('%'); }

}  // namespace

void WatchLines::print(const std::string& line) {
    // A failure text spans lines; here each line stands for one thing.
    const std::string shown = text::fit_to_columns(line, std::numeric_limits<std::size_t>::max());
    std::fprintf(out_, "%s\n", shown.c_str());
    std::fflush(out_);
}

void WatchLines::appeared(const std::string& port) {
    std::lock_guard lock(mutex_);
    jobs_[port] = Job{};
    print(port + "  发现新串口，开始烧录");
}

void WatchLines::show(std::string_view event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    const std::string port = text_member(payload, "port");
    auto& job = jobs_[port];
    if (event == "batch-progress") {
        const std::string stage = text_member(payload, "stage");
        const auto current = payload.find("current");
        const std::uint32_t image =
            current != payload.end() && current->is_number_unsigned() ? current->get<std::uint32_t>() : 0;
        const std::string message = text_member(payload, "message");
        if (stage == job.stage && image == job.image && !new_step(message, job.message)) return;
        job.stage = stage;
        job.image = image;
        job.message = message;
        char percentage[16];
        const auto value = payload.find("percentage");
        std::snprintf(percentage, sizeof percentage, "%5.1f%%",
                      value != payload.end() && value->is_number() ? value->get<double>() : 0.0);
        print(port + "  " + std::string(stage_word(stage)) + "  " + percentage + "  " + message);
        return;
    }
    if (event != "batch-complete") return;
    const auto success = payload.find("success");
    const bool succeeded = success != payload.end() && success->is_boolean() && success->get<bool>();
    std::string line = port + (succeeded ? "  ✓ " : "  ✗ ") + text_member(payload, "message");
    if (const auto boot = boot_detail(payload); !boot.empty()) line += " · " + boot;
    const std::string chip = text_member(payload, "chip");
    if (!chip.empty()) line += "  " + chip + " " + text_member(payload, "mac");
    if (const auto values = values_words(payload); !values.empty()) line += "  " + values;
    line += "  " + board_time(std::chrono::steady_clock::now() - job.started);
    jobs_.erase(port);
    if (succeeded) {
        ++succeeded_;
    } else {
        failed_.emplace_back(port, text_member(payload, "message"));
    }
    print(line);
}

void WatchLines::summary() {
    std::lock_guard lock(mutex_);
    print("成功 " + std::to_string(succeeded_) + " · 失败 " + std::to_string(failed_.size()));
    for (const auto& [port, message] : failed_) {
        std::string line = port;
        line += ": ";
        line += message;
        print(line);
    }
}

}  // namespace oriel::cli
