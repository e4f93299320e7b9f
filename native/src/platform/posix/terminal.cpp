/*
 * Answers from the descriptor beneath a stdio stream; a reported width of zero counts as unknown,
 * like a failed query.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace oriel::platform {

bool prepare_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace oriel::platform
