#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oriel::flashing::espflash {

// Cuts a byte stream into lines at each line feed. The line feed and a
// carriage return just before it are removed; other carriage returns stay, so
// a redrawn progress bar arrives as one long line. Cut at carriage returns
// too, each drawing of a redrawn line arrives on its own (then a "\r\n"
// also delivers an empty line between the two).
class OutputLines {
public:
    enum class Breaks { line_feed, line_feed_and_carriage_return };

    explicit OutputLines(Breaks breaks = Breaks::line_feed) : breaks_(breaks) {}

    // A tool that never ends its line must not grow our memory without bound:
    // a line keeps this many bytes (cut back to a whole character) and the
    // rest is read and dropped.
    static constexpr std::size_t line_cap = std::size_t{1024} * 1024;

    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        while (!chunk.empty()) {
            const auto end = breaks_ == Breaks::line_feed ? chunk.find('\n') : chunk.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                keep(chunk);
                return;
            }
            if (pending_.empty() && !overflowed_ && end <= line_cap) {
                // The usual case: a whole line inside one chunk needs no copy.
                on_line(without_carriage_return(chunk.substr(0, end)));
            } else {
                keep(chunk.substr(0, end));
                on_line(without_carriage_return(pending_));
                pending_.clear();
                overflowed_ = false;
            }
            chunk.remove_prefix(end + 1);
        }
    }

    // Delivers a last line that had no line feed.
    template <class OnLine>
    void finish(OnLine&& on_line) {
        if (pending_.empty() && !overflowed_) return;
        on_line(std::string_view(pending_));
        pending_.clear();
        overflowed_ = false;
    }

private:
    static std::string_view without_carriage_return(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    void keep(std::string_view part);

    Breaks breaks_;
    std::string pending_;
    bool overflowed_ = false;
};

}  // namespace oriel::flashing::espflash
