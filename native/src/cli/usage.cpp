/*
 * Builds the console's help and error texts from the command table and guesses which command a
 * mistyped name meant. The help functions return their text to the caller; only usage_error
 * writes, choosing one command's help or the whole program's by whether the name is found. The
 * guess measures the typed name against each table entry by edit distance and keeps the nearest.
 */
#include "cli/usage.hpp"

#include "text/control_escape.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace oriel::cli {

namespace {

constexpr std::string_view usage_start = "用法: oriel-flint-cli ";

// Letters to insert, delete or change, or neighbours to swap, to turn one
// name into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b. The extra row
    // and column stand for the empty prefix, so empty names work too.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Swapped neighbours cost one change instead of two: `falsh` to `flash` is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string program_help() {
    std::string text(usage_start);
    text += "<命令> [选项]\n\n命令:\n";
    std::size_t width = 0;
    for (const auto& command : console_commands()) width = std::max(width, command.name.size());
    for (const auto& command : console_commands()) {
        text += "  ";
        text += command.name;
        // Padding counts bytes, so names must stay ASCII for the summaries to line up; the longest
        // name gets three spaces.
        text.append(width - command.name.size() + 3, ' ');
        text += command.summary;
        text += '\n';
    }
    text += "\n  oriel-flint-cli <命令> --help   显示该命令的用法\n";
    text += "  oriel-flint-cli --version       显示版本\n";
    return text;
}

std::string version_line() { return "oriel-flint-cli " ORIEL_VERSION "\n"; }

std::string command_help(const Command& command) {
    std::string text(usage_start);
    text += command.usage;
    return text;
}

// Matches at any position, so `--help` after other options still counts.
bool asks_for_help(std::span<char* const> args) {
    return std::ranges::any_of(args, [](const char* arg) {
        const std::string_view text = arg;
        return text == "--help" || text == "-h";
    });
}

int usage_error(std::string_view command, std::string_view problem) {
    std::string text;
    if (!problem.empty()) {
        text += text::escape_controls_but_line_feeds(problem);  // it may quote what was typed
        text += '\n';
    }
    const Command* found = find_command(command);
    text += found != nullptr ? command_help(*found) : program_help();
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 2;
}

std::optional<std::string_view> closest_command(std::string_view typed) {
    std::optional<std::string_view> best;
    // Not compared until a first command has been taken, whatever its distance, so this 0 cannot
    // win by itself.
    std::size_t best_distance = 0;
    for (const auto& command : console_commands()) {
        // A start of a name counts as close: `fla` means `flash`.
        const std::size_t distance =
            typed.size() >= 2 && command.name.starts_with(typed) ? 0 : edit_distance(typed, command.name);
        // Strictly less, so on a tie the command listed first stays.
        if (!best || distance < best_distance) {
            best = command.name;
            best_distance = distance;
        }
    }
    // Beyond a third of the name's letters it is another word, not a slip.
    if (!best || best_distance > std::max<std::size_t>(1, (best->size() + 1) / 3)) return std::nullopt;
    // For a best match of five letters the limit is max(1, (5 + 1) / 3) = 2 changes.
    return best;
}

}  // namespace oriel::cli
