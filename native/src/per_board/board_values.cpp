#include "per_board/board_values.hpp"

#include "catalogue/partition_table.hpp"
#include "catalogue/serial_format.hpp"
#include "nvs/csv.hpp"
#include "nvs/encoding.hpp"
#include "nvs/image.hpp"
#include "per_board/counter.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <ctime>

namespace oriel::per_board {

namespace {

constexpr std::size_t csv_size_limit = std::size_t{16} * 1024 * 1024;

bool any_from(const catalogue::PerBoard& spec, std::string_view from) {
    return std::ranges::any_of(spec.values, [&](const catalogue::PerBoardValue& value) { return value.from == from; });
}

catalogue::FormatFields date_fields(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return {0, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, ""};
}

// The operator's CSV: a header row naming the columns, then one row per
// board; each row known by its content's digest, so a row once issued stays
// issued wherever it moves in the file.
struct ValuesCsv {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> digests;
};

Result<ValuesCsv> read_values_csv(const std::filesystem::path& path) {
    auto text = platform::read_file_head(path, csv_size_limit + 1);
    if (!text) return fail(text.error().prefix("无法读取 CSV " + platform::path_text(path) + ": "));
    if (text->size() > csv_size_limit) return fail(ErrorKind::refused_input, platform::path_text(path) + " 太大");
    ValuesCsv csv;
    std::string_view rest = *text;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // the mark spreadsheet programs put first
    for (std::size_t line_number = 1; !rest.empty(); ++line_number) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        auto fields = nvs::split_csv_fields(line);
        if (!fields) {
            return fail(ErrorKind::refused_input,
                        platform::path_text(path) + " 第 " + std::to_string(line_number) + " 行: 引号没有闭合");
        }
        if (csv.columns.empty()) {
            csv.columns = std::move(*fields);
        } else {
            csv.rows.push_back(std::move(*fields));
            csv.digests.push_back(platform::sha256_hex(line));
        }
    }
    return csv;
}

struct CsvColumns {
    ValuesCsv csv;
    std::vector<std::size_t> columns;  // per value of the package: its column's index (csv values only)
};

Result<CsvColumns> csv_for(const catalogue::PerBoard& spec, const std::optional<std::filesystem::path>& values_csv) {
    if (!values_csv) return fail(ErrorKind::refused_input, "此固件包的每板数据需要一个 CSV 文件");
    auto csv = read_values_csv(*values_csv);
    if (!csv) return fail(csv.error());
    CsvColumns out{std::move(*csv), {}};
    for (const auto& value : spec.values) {
        std::size_t index = 0;
        if (value.from == "csv") {
            const auto column = value.column.value_or("");
            const auto found = std::ranges::find(out.csv.columns, column);
            if (found == out.csv.columns.end()) {
                return fail(ErrorKind::refused_input,
                            "CSV 中没有列 " + column + ": " + platform::path_text(*values_csv));
            }
            index = static_cast<std::size_t>(found - out.csv.columns.begin());
        }
        out.columns.push_back(index);
    }
    return out;
}

// The counter's fields for number `n`, with the bench's station when a
// format names one.
Result<catalogue::FormatFields> counter_fields(const catalogue::PerBoard& spec, const std::filesystem::path& folder,
                                               std::chrono::system_clock::time_point now) {
    auto fields = date_fields(now);
    auto station = read_station(folder);
    if (!station) return fail(station.error());
    fields.station = station->value_or("");
    for (const auto& value : spec.values) {
        if (value.from != "counter") continue;
        // Expanded once with a stand-in number, so a format that cannot be
        // expanded here ({station} unset) fails before a number is issued.
        if (auto tried = catalogue::expand_format(value.format.value_or("{n}"), fields); !tried) {
            return fail(tried.error().prefix("序列号格式 " + value.key + ": "));
        }
    }
    return fields;
}

}  // namespace

Result<Target> find_target(const catalogue::PerBoard& spec, std::string role, const std::filesystem::path& package_dir,
                           const std::vector<catalogue::FlashFile>& files) {
    for (const auto& file : files) {
        if (file.fs) continue;
        auto head = platform::read_file_head(package_dir / platform::path_from_text(file.path),
                                             catalogue::partition_table_max_size);
        if (!head || !catalogue::looks_like_partition_table(*head)) continue;
        auto table = catalogue::parse_partition_table(*head);
        if (!table) return fail(table.error().prefix(file.path + ": "));
        for (const auto& partition : *table) {
            if (partition.label != spec.partition) continue;
            if (partition.type != static_cast<std::uint8_t>(catalogue::PartitionType::data) ||
                partition.subtype != catalogue::subtype_nvs) {
                break;
            }
            return Target{spec, std::move(role), partition.offset, partition.size};
        }
        return fail(ErrorKind::refused_input, "分区表中没有 NVS 分区 " + spec.partition);
    }
    return fail(ErrorKind::refused_input, "固件包没有分区表，无法写入每板数据");
}

Result<BoardValues> take_board_values(const Target& target, const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& values_csv, std::string_view mac,
                                      std::chrono::system_clock::time_point now) {
    const auto& spec = target.spec;
    if (mac.empty() && any_from(spec, "mac")) return fail(ErrorKind::refused_input, mac_unreadable_text);
    const bool counted = any_from(spec, "counter");
    auto fields = counter_fields(spec, folder, now);
    if (!fields) return fail(fields.error());
    std::optional<CsvColumns> csv;
    if (any_from(spec, "csv")) {
        auto read = csv_for(spec, values_csv);
        if (!read) return fail(read.error());
        csv = std::move(*read);
    }

    auto taken = take(folder, target.role, counted, csv ? &csv->csv.digests : nullptr);
    if (!taken) return fail(taken.error());
    fields->n = taken->number.value_or(0);

    BoardValues board;
    nvs::Namespace space{spec.namespace_name, {}};
    for (std::size_t i = 0; i < spec.values.size(); ++i) {
        const auto& value = spec.values[i];
        std::string text;
        if (value.from == "counter") {
            auto expanded = catalogue::expand_format(value.format.value_or("{n}"), *fields);
            if (!expanded) return fail(expanded.error());
            text = std::move(*expanded);
        } else if (value.from == "mac") {
            text = std::string(mac);
        } else if (value.from == "csv") {
            const auto& row = csv->csv.rows[*taken->row];
            const auto column = csv->columns[i];
            text = column < row.size() ? row[column] : "";
        } else {
            text = value.value.value_or("");
        }
        const auto encoding = catalogue::item_encoding(value);
        if (!encoding) return fail(ErrorKind::refused_input, "无法写入每板数据 " + value.key + ": 类型 " + value.type);
        auto item = nvs::encode_item(value.key, *encoding, text);
        if (!item) return fail(item.error().prefix("每板数据 " + value.key + ": "));
        space.items.push_back(std::move(*item));
        board.values.emplace_back(value.key, std::move(text));
    }
    auto image = nvs::make_image(std::span(&space, 1), target.size);
    if (!image) return fail(image.error().prefix("每板数据的 NVS 镜像: "));
    board.image = std::move(*image);
    return board;
}

Result<Status> read_status(const catalogue::PerBoard& spec, std::string_view role, const std::filesystem::path& folder,
                           const std::optional<std::filesystem::path>& values_csv,
                           std::chrono::system_clock::time_point now) {
    auto state = read_counter(folder, role);
    if (!state) return fail(state.error());
    auto station = read_station(folder);
    if (!station) return fail(station.error());
    Status status;
    status.range = state->range;
    status.station = *station;

    std::uint64_t next = state->next;
    if (state->range && next < state->range->first) next = state->range->first;
    const bool counted = any_from(spec, "counter");
    if (counted && (next == 0 || (state->range && next > state->range->second))) {
        status.exhausted = numbers_used_up_text;
    }
    auto fields = date_fields(now);
    fields.n = next;
    fields.station = station->value_or("");
    for (const auto& value : spec.values) {
        if (value.from == "fixed") status.next.emplace_back(value.key, value.value.value_or(""));
        if (value.from != "counter" || status.exhausted) continue;
        // A format that cannot be expanded yet ({station} unset) shows as itself.
        const auto format = value.format.value_or("{n}");
        status.next.emplace_back(value.key, catalogue::expand_format(format, fields).value_or(format));
    }
    if (any_from(spec, "csv") && values_csv) {
        auto csv = read_values_csv(*values_csv);
        if (!csv) return fail(csv.error());
        const auto left = std::ranges::count_if(csv->digests, [&](const std::string& digest) {
            return std::ranges::find(state->used_rows, digest) == state->used_rows.end();
        });
        status.csv_rows_left = static_cast<std::size_t>(left);
        if (left == 0 && !status.exhausted) status.exhausted = rows_used_up_text;
    }
    return status;
}

}  // namespace oriel::per_board
