#include "flashing/espflash/runner.hpp"

#include "flashing/espflash/board_facts_reader.hpp"
#include "flashing/espflash/output_lines.hpp"
#include "flashing/espflash/progress_mapping.hpp"
#include "platform/process.hpp"
#include "text/control_escape.hpp"
#include "text/terminal_text.hpp"
#include "text/utf8.hpp"

#include <array>
#include <tuple>

namespace oriel::flashing::espflash {

namespace {

constexpr const char* chinese_path_warning = "⚠️ 警告: 检测到包含中文的安装路径，可能导致烧录失败";

// The standard-error part of a failure: what the tool wrote there, as a
// terminal would have left it on screen, or, when it wrote nothing and a
// signal ended it, that signal. Control characters the tool left (NUL, BEL,
// DEL, a C1 control such as U+009B) are written out, so the text cannot cut a
// line short or steer the terminal it is shown on; line feeds stay.
std::string error_part(const platform::ChildProcess& child, const platform::ChildExit& exit) {
    auto kept = child.error_output();
    if (kept.empty() && exit.signal != 0) {
        return "espflash terminated by signal " + std::to_string(exit.signal) + " (" + exit.signal_name + ")";
    }
    return text::escape_controls_but_line_feeds(text::utf8_lossy(text::settled_terminal_text(kept)));
}

Result<void> run_tool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                      ImageProgress& progress, ProgressSink& sink, const std::stop_token& stop) {
    // A percentage that cannot be shown is not worth stopping a flash for.
    const auto send = [&](const std::optional<FlashProgress>& event) {
        if (event) std::ignore = sink.progress(*event);
    };
    // The real tool draws its progress bar on standard error, and only on a
    // terminal; each drawing ends with a carriage return or a line feed.
    OutputLines error_lines(OutputLines::Breaks::line_feed_and_carriage_return);
    const auto on_error_line = [&](std::string_view line) { send(progress.map_error_line(line)); };
    platform::ChildOptions options{
        .error_on_terminal = true,
        .on_error_output = [&](std::string_view piece) { error_lines.feed(piece, on_error_line); },
    };
    auto child = platform::ChildProcess::start(tool, arguments, stop, std::move(options));
    if (!child) return fail(child.error().prefix("Failed to execute espflash: "));

    std::array<char, 8192> buffer;
    OutputLines lines;
    BoardFactsReader facts;
    const auto on_line = [&](std::string_view line) {
        send(progress.map_line(line));
        facts.read_line(line);
    };
    while (true) {
        auto got = child->read_output(buffer);
        if (!got) return fail(got.error().prefix("espflash 输出读取失败: "));
        if (*got == 0) break;
        lines.feed({buffer.data(), *got}, on_line);
    }
    lines.finish(on_line);

    auto exit = child->wait();
    error_lines.finish(on_error_line);
    // Told whatever the image's end: a failed job's board is worth knowing too.
    if (auto board = facts.facts()) sink.board(*board);
    if (!exit) return fail(exit.error().prefix("espflash 进程等待失败: "));
    if (stop.stop_requested()) return fail(cancelled_error());
    if (exit->code != 0) {
        // Standard output was read to its end above, so nothing of it is left to show.
        return fail(ErrorKind::tool, "espflash 执行失败:\nSTDERR: " + error_part(*child, *exit) + "\nSTDOUT: ");
    }
    return {};
}

}  // namespace

std::vector<std::string> espflash_arguments(const catalogue::FlashFile& image, const std::filesystem::path& package_dir,
                                            const std::string& port, std::uint32_t baud) {
    std::string offset = image.offset.starts_with("0x") ? image.offset : "0x" + image.offset;
    return {"write-bin",
            "--port",
            port,
            "--baud",
            std::to_string(baud),
            std::move(offset),
            platform::path_text(package_dir / platform::path_from_text(image.path))};
}

Result<void> flash_with_espflash(const ToolSearchEnvironment& environment, ProgressSink& sink, const FlashPlan& plan,
                                 const std::stop_token& stop) {
    if (stop.stop_requested()) return fail(cancelled_error());
    // Held until the last image is written; a port another job is writing is
    // refused before any tool starts.
    auto port_lock = lock_job_port(plan.port);
    if (!port_lock) return fail(std::move(port_lock.error()));

    auto tool = find_espflash(environment);
    if (!tool) return fail(std::move(tool.error()));
    if (has_chinese_chars(platform::path_text(*tool))) {
        std::ignore = sink.progress({"warning", 0, 100, 0.0f, chinese_path_warning});
    }

    std::uint32_t index = 0;
    for (const auto& image : plan.package.images) {
        // Between images is where a stop finds no tool to end.
        if (stop.stop_requested()) return fail(cancelled_error());
        ++index;
        const FlashProgress start{
            "flashing", index, plan.count(), image_start_percentage(index, plan.count()),
            "烧录 " + image.path + " (" + std::to_string(index) + "/" + std::to_string(plan.count()) + ")"};
        if (auto sent = sink.progress(start); !sent) {
            return fail(sent.error().prefix("Failed to emit progress: "));
        }
        ImageProgress progress(image.path, index, plan.count());
        auto ran = run_tool(*tool, espflash_arguments(image, plan.package.package_dir, plan.port, plan.package.baud),
                            progress, sink, stop);
        if (!ran) return ran;
    }
    return {};
}

}  // namespace oriel::flashing::espflash
