#include "cli/batch_table.hpp"

#include "platform/terminal.hpp"
#include "text/display_width.hpp"

#include <algorithm>
#include <limits>

namespace oriel::cli {

namespace {

// A terminal takes far fewer redraws than a batch sends events.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

std::string text_member(const nlohmann::json& payload, const char* key) {
    const auto found = payload.find(key);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

BatchTable::BatchTable(std::FILE* out, const std::vector<std::string>& ports)
    : out_(out), terminal_(platform::prepare_terminal(out)) {
    for (const auto& port : ports) {
        Row row;
        row.port = port;
        rows_.push_back(std::move(row));
    }
    if (terminal_) draw();
}

void BatchTable::show(std::string_view event, const nlohmann::json& payload) {
    const std::string port = text_member(payload, "port");
    auto row = std::ranges::find(rows_, port, &Row::port);
    if (row == rows_.end()) return;
    if (event == "batch-progress") {
        row->stage = text_member(payload, "stage");
        const auto value = payload.find("percentage");
        if (value != payload.end() && value->is_number()) row->percentage = value->get<double>();
        row->message = text_member(payload, "message");
    } else if (event == "batch-complete") {
        row->result = text_member(payload, "message");
    } else {
        return;
    }
    if (!terminal_) {
        // A failure text spans lines; a log keeps one line per event.
        const std::string line = text::fit_to_columns(format(*row, 0), std::numeric_limits<std::size_t>::max());
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (event == "batch-complete" || now - last_draw_ >= redraw_interval) draw();
}

std::string BatchTable::format(const Row& row, std::size_t port_width) const {
    char percentage[16];
    std::snprintf(percentage, sizeof percentage, "%5.1f%%", row.percentage);
    std::string line = row.port;
    line.append(port_width - std::min(port_width, row.port.size()), ' ');
    line += "  ";
    line += row.stage;
    line.append(10 - std::min<std::size_t>(10, row.stage.size()), ' ');
    line += ' ';
    line += percentage;
    line += "  ";
    line += row.message;
    if (!row.result.empty()) {
        line += "  => ";
        line += row.result;
    }
    return line;
}

void BatchTable::draw() {
    std::size_t port_width = 0;
    for (const auto& row : rows_) port_width = std::max(port_width, row.port.size());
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
        frame += text::fit_to_columns(format(row, port_width), fit);
        frame += "\x1b[K\n";
    }
    std::fwrite(frame.data(), 1, frame.size(), out_);
    std::fflush(out_);
    drawn_lines_ = rows_.size();
    last_draw_ = std::chrono::steady_clock::now();
}

void BatchTable::finish() {
    if (terminal_) {
        draw();
        return;
    }
    std::fflush(out_);
}

}  // namespace oriel::cli
