#include "per_board/counter.hpp"

#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/synced_replace.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace oriel::per_board {

namespace {

using json = nlohmann::ordered_json;

// A role's name as a file name: letters, digits, '.', '_' and '-' as they
// are, every other byte as %XX, so no role's file is another's.
std::string file_stem(std::string_view role) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string stem;
    for (const char c : role) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '_' || c == '-' || (c == '.' && !stem.empty())) {
            stem += c;
        } else {
            stem += '%';
            stem += digits[byte >> 4];
            stem += digits[byte & 0x0F];
        }
    }
    return stem.empty() ? "%" : stem;
}

std::filesystem::path state_path(const std::filesystem::path& folder, std::string_view role) {
    return folder / platform::path_from_text(file_stem(role) + ".json");
}

std::string state_text(const CounterState& state) {
    // Members in the order of their names, as the file has always had them.
    json out = {{"next", state.next}};
    if (state.range) out["range"] = {state.range->first, state.range->second};
    out["used_rows"] = state.used_rows;
    return out.dump(2) + '\n';
}

Result<CounterState> parse_state(const std::string& text, const std::filesystem::path& path) {
    const auto corrupt = [&] {
        return fail(ErrorKind::refused_input, "计数器文件已损坏，为免重复发号不再继续: " + platform::path_text(path));
    };
    const json in = json::parse(std::string_view(text), nullptr, false);
    if (!in.is_object() || !in.contains("next") || !in["next"].is_number_unsigned()) return corrupt();
    CounterState state;
    state.next = in["next"].get<std::uint64_t>();
    if (in.contains("range")) {
        const json& range = in["range"];
        if (!range.is_array() || range.size() != 2 || !range[0].is_number_unsigned() ||
            !range[1].is_number_unsigned()) {
            return corrupt();
        }
        state.range = {range[0].get<std::uint64_t>(), range[1].get<std::uint64_t>()};
    }
    if (in.contains("used_rows")) {
        if (!in["used_rows"].is_array()) return corrupt();
        for (const json& row : in["used_rows"]) {
            if (!row.is_string()) return corrupt();
            state.used_rows.push_back(row.get<std::string>());
        }
    }
    return state;
}

Result<CounterState> read_state(const std::filesystem::path& path) {
    auto text = platform::read_file_head(path, std::size_t{64} * 1024 * 1024);
    if (!text) {
        if (text.error().kind == ErrorKind::not_found) return CounterState{};
        return fail(text.error().prefix("无法读取计数器 " + platform::path_text(path) + ": "));
    }
    return parse_state(*text, path);
}

// Runs `change` on the role's state with the role's lock held and, when it
// succeeds, keeps what it left on the disk before the lock is let go.
Result<CounterState> update(const std::filesystem::path& folder, std::string_view role,
                            const std::function<Result<void>(CounterState&)>& change) {
    const auto path = state_path(folder, role);
    auto lock = platform::FileLock::acquire(folder / platform::path_from_text(file_stem(role) + ".lock"));
    if (!lock) return fail(lock.error().prefix("无法锁定计数器 " + platform::path_text(path) + ": "));
    auto state = read_state(path);
    if (!state) return state;
    if (auto changed = change(*state); !changed) return fail(changed.error());
    if (auto kept = platform::replace_file_synced(path, state_text(*state)); !kept) {
        return fail(kept.error().prefix("无法写入计数器 " + platform::path_text(path) + ": "));
    }
    return state;
}

}  // namespace

std::optional<std::filesystem::path> counter_folder() {
    auto folder = platform::user_state_dir();
    if (!folder) return std::nullopt;
    return *folder / "counters";
}

Result<CounterState> read_counter(const std::filesystem::path& folder, std::string_view role) {
    return read_state(state_path(folder, role));
}

Result<Taken> take(const std::filesystem::path& folder, std::string_view role, bool number,
                   const std::vector<std::string>* rows) {
    Taken taken;
    auto state = update(folder, role, [&](CounterState& s) -> Result<void> {
        // Both are checked before either is taken: a board refused for want
        // of a row uses up no number, and the other way round.
        std::optional<std::size_t> row;
        if (rows) {
            const auto unused = std::ranges::find_if(*rows, [&](const std::string& digest) {
                return std::ranges::find(s.used_rows, digest) == s.used_rows.end();
            });
            if (unused == rows->end()) return fail(ErrorKind::refused_input, rows_used_up_text);
            row = static_cast<std::size_t>(unused - rows->begin());
        }
        if (number) {
            const std::uint64_t last = s.range ? s.range->second : std::numeric_limits<std::uint64_t>::max();
            if (s.range && s.next < s.range->first) s.next = s.range->first;
            // `next` past the last number, or wrapped: nothing is left to issue.
            if (s.next > last || s.next == 0) return fail(ErrorKind::refused_input, numbers_used_up_text);
            taken.number = s.next++;
        }
        if (row) {
            s.used_rows.push_back((*rows)[*row]);
            taken.row = row;
        }
        return {};
    });
    if (!state) return fail(state.error());
    return taken;
}

Result<std::uint64_t> take_number(const std::filesystem::path& folder, std::string_view role) {
    auto taken = take(folder, role, true, nullptr);
    if (!taken) return fail(taken.error());
    return *taken->number;
}

Result<CounterState> set_range(const std::filesystem::path& folder, std::string_view role, std::uint64_t first,
                               std::uint64_t last) {
    if (first == 0 || first > last) {
        return fail(ErrorKind::refused_input,
                    "号段须满足 1 ≤ 起始 ≤ 结束: " + std::to_string(first) + " " + std::to_string(last));
    }
    return update(folder, role, [&](CounterState& s) -> Result<void> {
        s.range = {first, last};
        s.next = std::max(s.next, first);
        return {};
    });
}

Result<std::optional<std::string>> read_station(const std::filesystem::path& folder) {
    const auto path = folder / "station.txt";
    auto text = platform::read_file_head(path, 4096);
    if (!text) {
        if (text.error().kind == ErrorKind::not_found) return std::nullopt;
        return fail(text.error().prefix("无法读取工位名称 " + platform::path_text(path) + ": "));
    }
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (text->empty()) return std::nullopt;
    return std::optional(std::move(*text));
}

Result<void> set_station(const std::filesystem::path& folder, std::string_view name) {
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) {
        return fail(ErrorKind::refused_input, "工位名称须为一行非空文字");
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto path = folder / "station.txt";
    if (auto kept = platform::replace_file_synced(path, std::string(name) + '\n'); !kept) {
        return fail(kept.error().prefix("无法写入工位名称 " + platform::path_text(path) + ": "));
    }
    return {};
}

Result<std::size_t> take_row(const std::filesystem::path& folder, std::string_view role,
                             const std::vector<std::string>& rows) {
    auto taken = take(folder, role, false, &rows);
    if (!taken) return fail(taken.error());
    return *taken->row;
}

}  // namespace oriel::per_board
