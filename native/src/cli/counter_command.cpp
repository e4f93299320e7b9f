/*
 * Reads, and on request changes, the serial-number counter of one role, and can set the bench's
 * station name. The whole command line is parsed and checked before the counter folder is looked
 * up, so a wrong argument changes nothing. The station is then set if asked for and read back, and
 * last the role's counter is either given a new range or just read. Either way the resulting state
 * is what gets printed.
 */
#include "cli/nvs_commands.hpp"
#include "cli/usage.hpp"
#include "per_board/counter.hpp"
#include "platform/paths.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::cli {

namespace {

// Accepts plain decimal digits only, and the whole text must be used up: "12x" stops at the x and
// "-5" does not parse, so both give nullopt, as does a number too big for 64 bits.
std::optional<std::uint64_t> number_value(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

void print_state(std::string_view role, const per_board::CounterState& state) {
    std::printf("角色: %.*s\n", static_cast<int>(role.size()), role.data());
    std::printf("下一个序号: %llu\n", static_cast<unsigned long long>(state.next));
    if (state.range) {
        std::printf("号段: %llu - %llu\n", static_cast<unsigned long long>(state.range->first),
                    static_cast<unsigned long long>(state.range->second));
    } else {
        std::printf("号段: 未设定\n");
    }
    std::printf("已用 CSV 行: %zu\n", state.used_rows.size());
}

}  // namespace

int counter(std::span<char*> args) {
    std::optional<std::string> role, station;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg != "--role" && arg != "--set-range" && arg != "--station")
            return usage_error("counter", "多余的参数: " + std::string(arg));
        // The values must lie wholly inside args: "--set-range 1 100" at i = 0 needs 0 + 2 < 3, so
        // dropping the 100 is refused before args[i + 2] is read.
        const std::size_t needed = arg == "--set-range" ? 2 : 1;
        if (i + needed >= args.size()) return usage_error("counter", std::string(arg) + " 缺少值");
        if (arg == "--role") {
            role = args[++i];
        } else if (arg == "--station") {
            station = args[++i];
        } else {
            const auto first = number_value(args[i + 1]);
            const auto last = number_value(args[i + 2]);
            if (!first || !last) {
                return usage_error("counter", "号段须为两个整数: " + std::string(args[i + 1]) + " " + args[i + 2]);
            }
            // The order of the two numbers is not checked here; they go to set_range as given.
            range = {*first, *last};
            i += 2;
        }
    }
    if (range && !role) return usage_error("counter", "--set-range 需要 --role");
    if (!role && !station) return usage_error("counter", "缺少 --role 或 --station");

    const auto folder = per_board::counter_folder();
    if (!folder) {
        std::fprintf(stderr, "counter: 系统没有给出状态目录\n");
        return 1;
    }
    if (station) {
        // Done before the counter is touched: if the station cannot be set, the command ends with
        // 1 and no range is applied.
        if (auto set = per_board::set_station(*folder, *station); !set) {
            std::fprintf(stderr, "counter: %s\n", set.error().text.c_str());
            return 1;
        }
    }
    // A name that cannot be read, or that is not set, is left out of the output and does not
    // change the exit status.
    if (auto named = per_board::read_station(*folder); named && *named) {
        std::printf("工位: %s\n", (*named)->c_str());
    }
    if (!role) return 0;
    auto state = range ? per_board::set_range(*folder, *role, range->first, range->second)
                       : per_board::read_counter(*folder, *role);
    if (!state) {
        std::fprintf(stderr, "counter: %s\n", state.error().text.c_str());
        return 1;
    }
    print_state(*role, *state);
    std::printf("计数器目录: %s\n", platform::path_text(*folder).c_str());
    return 0;
}

}  // namespace oriel::cli
