#include "cli/batch_table.hpp"
#include "cli/values_words.hpp"

#include "cli/board_time.hpp"
#include "cli/boot_line.hpp"
#include "cli/stage_words.hpp"
#include "platform/terminal.hpp"
#include "text/control_escape.hpp"
#include "text/display_width.hpp"

#include <algorithm>
#include <limits>

namespace oriel::cli {

namespace {

// A terminal takes far fewer redraws than a batch sends events.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

// With its controls written out (a port name or an image path must not steer
// the terminal); line feeds are left for the line fitting to turn into spaces.
std::string text_member(const nlohmann::ordered_json& payload, const char* key) {
    const auto found = payload.find(key);
    return found != payload.end() && found->is_string()
               ? text::escape_controls_but_line_feeds(found->get<std::string>())
               : std::string();
}

// `text` and spaces up to `columns` terminal columns, then two more.
void append_cell(std::string& line, std::string_view text, std::size_t columns) {
    line += text;
    line.append(columns - std::min(columns, text::display_columns(text)) + 2, ' ');
}

}  // namespace

BatchTable::BatchTable(std::FILE* out, const std::vector<std::string>& ports)
    : out_(out), terminal_(platform::prepare_terminal(out)) {
    for (const auto& port : ports) {
        Row row;
        row.port = text::escape_controls_but_line_feeds(port);  // as the events' ports are read
        rows_.push_back(std::move(row));
    }
    if (terminal_) draw();
}

void BatchTable::show(std::string_view event, const nlohmann::ordered_json& payload) {
    const std::string port = text_member(payload, "port");
    auto row = std::ranges::find(rows_, port, &Row::port);
    if (row == rows_.end()) return;
    const auto now = Clock::now();
    if (!row->started) row->started = event == "batch-progress" ? now : created_;
    if (event == "batch-progress") {
        row->stage = text_member(payload, "stage");
        const auto value = payload.find("percentage");
        if (value != payload.end() && value->is_number()) row->percentage = value->get<double>();
        row->message = text_member(payload, "message");
    } else if (event == "batch-complete") {
        row->result = text_member(payload, "message");
        if (const auto boot = boot_detail(payload); !boot.empty()) row->result += " · " + boot;
        const auto success = payload.find("success");
        row->succeeded = success != payload.end() && success->is_boolean() && success->get<bool>();
        row->took = now - *row->started;
        const std::string chip = text_member(payload, "chip");
        if (!chip.empty()) row->board = chip + " " + text_member(payload, "mac");
        if (const auto values = values_words(payload); !values.empty()) row->board += "  " + values;
    } else {
        return;
    }
    if (!terminal_) {
        // A failure text spans lines; a log keeps one line per event.
        const std::string line = text::fit_to_columns(format(*row, 0, 0), std::numeric_limits<std::size_t>::max());
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        return;
    }
    if (event == "batch-complete" || now - last_draw_ >= redraw_interval) draw();
}

std::string BatchTable::format(const Row& row, std::size_t port_width, std::size_t board_width) const {
    char percentage[16];
    std::snprintf(percentage, sizeof percentage, "%5.1f%%", row.percentage);
    std::string line;
    append_cell(line, row.port, port_width);
    append_cell(line, stage_word(row.stage), 4);
    append_cell(line, percentage, 0);
    // A log line names the board only once the job has; the table keeps the column.
    if (board_width > 0 || !row.board.empty()) append_cell(line, row.board, board_width);
    if (row.started) append_cell(line, board_time(row.took.value_or(Clock::now() - *row.started)), 7);
    line += row.message;
    if (!row.result.empty()) {
        line += "  => ";
        line += row.result;
    }
    return line;
}

std::string BatchTable::totals() const {
    const auto ended = [this](bool success) {
        return std::ranges::count_if(rows_, [success](const Row& row) { return row.succeeded == success; });
    };
    std::string line = "成功 " + std::to_string(ended(true)) + " · 失败 " + std::to_string(ended(false));
    const auto running = std::ranges::count_if(rows_, [](const Row& row) { return !row.succeeded; });
    if (running > 0) line += " · 进行中 " + std::to_string(running);
    return line;
}

void BatchTable::draw() {
    std::size_t port_width = 0;
    std::size_t board_width = 0;
    for (const auto& row : rows_) {
        port_width = std::max(port_width, text::display_columns(row.port));
        board_width = std::max(board_width, text::display_columns(row.board));
    }
    // One column short of the width: a full line would wrap on some terminals
    // and push the table down on every redraw.
    const std::size_t columns = platform::terminal_columns(out_).value_or(80);
    const std::size_t fit = columns > 1 ? columns - 1 : std::numeric_limits<std::size_t>::max();

    // Appended piece by piece: g++ 12 sees overlaps that are not there in a
    // chain of string additions (-Wrestrict).
    std::string frame;
    if (drawn_lines_ > 0) {
        frame += "\x1b[";
        frame += std::to_string(drawn_lines_);
        frame += 'A';
    }
    for (const auto& row : rows_) {
        frame += '\r';
        frame += text::fit_to_columns(format(row, port_width, board_width), fit);
        frame += "\x1b[K\n";
    }
    frame += '\r';
    frame += text::fit_to_columns(totals(), fit);
    frame += "\x1b[K\n";
    std::fwrite(frame.data(), 1, frame.size(), out_);
    std::fflush(out_);
    drawn_lines_ = rows_.size() + 1;
    last_draw_ = Clock::now();
}

void BatchTable::finish() {
    if (terminal_) {
        draw();
        return;
    }
    std::fprintf(out_, "%s\n", totals().c_str());
    std::fflush(out_);
}

}  // namespace oriel::cli
