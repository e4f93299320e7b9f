/*
 * Works out what the next board of a firmware package would be given, without running a job. The
 * role and version lead to a package folder, its manifest to the per-board settings, and those,
 * with the bench's counter folder and an optional CSV, to the status that is answered as JSON.
 * Each step returns its own error text at once, so later steps can rely on the earlier results.
 */
#include "commands/per_board_commands.hpp"

#include "bridge/json_io.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/manifest.hpp"
#include "flashing/events.hpp"
#include "json/write.hpp"
#include "per_board/board_values.hpp"
#include "per_board/counter.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace oriel::commands {

namespace {

// The type is checked first because get would throw on a number or null; this way a wrong argument
// becomes an ordinary error.
Result<std::string> read_text(const bridge::Arguments& value) {
    if (!value.is_string()) return fail(ErrorKind::refused_input, "expected a string");
    return value.get<std::string>();
}

// Ignores case byte by byte. The casts matter: tolower is undefined for a negative char, which
// bytes of UTF-8 text can be.
bool same_role(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Matches the last two parts of each folder's path: role "Sensor" with version "1.2.0" finds
// ".../sensor/1.2.0". The version must match exactly, the role in any case, and the first match
// wins.
Result<std::filesystem::path> package_folder(const bridge::AppHandle& app, const std::string& role,
                                             const std::string& version) {
    auto folders = catalogue::package_folders(app.resource_dir());
    if (!folders) return fail(folders.error());
    for (const auto& folder : *folders) {
        if (platform::path_text(folder.filename()) == version &&
            same_role(platform::path_text(folder.parent_path().filename()), role)) {
            return folder;
        }
    }
    return fail(ErrorKind::not_found, "没有找到固件包: " + role + "/" + version);
}

nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

asio::awaitable<bridge::CommandOutcome> per_board_status_command(const bridge::AppHandle& app,
                                                                 const bridge::Arguments& args) {
    auto role = bridge::read_argument(args, "per_board_status", "role", read_text);
    if (!role) co_return std::unexpected(std::move(role.error().text));
    auto version = bridge::read_argument(args, "per_board_status", "version", read_text);
    if (!version) co_return std::unexpected(std::move(version.error().text));
    std::optional<std::filesystem::path> values_csv;
    // The contains test must stay ahead of the indexing, since a const JSON object may not be
    // indexed by a key it lacks. A null counts as not given.
    if (args.is_object() && args.contains("values_csv") && !args["values_csv"].is_null()) {
        auto csv = bridge::read_argument(args, "per_board_status", "values_csv", read_text);
        if (!csv) co_return std::unexpected(std::move(csv.error().text));
        values_csv = platform::path_from_text(*csv);
    }

    auto folder = package_folder(app, *role, *version);
    if (!folder) co_return std::unexpected(std::move(folder.error().text));
    auto manifest = catalogue::load_manifest(*folder / "manifest.json");
    if (!manifest) co_return std::unexpected(std::move(manifest.error().text));
    // Comes before the counter folder is looked up, so a package without per-board values is
    // answered even where no state folder exists.
    if (!manifest->per_board) co_return "null";
    const auto counters = per_board::counter_folder();
    if (!counters) co_return std::unexpected(std::string("没有保存计数器的状态目录"));
    // The counter is the role's as its folder names it, as the jobs count it.
    const auto counted_role = platform::path_text(folder->parent_path().filename());
    auto status = per_board::read_status(*manifest->per_board, counted_role, *counters, values_csv,
                                         std::chrono::system_clock::now());
    if (!status) co_return std::unexpected(std::move(status.error().text));

    // Every key is present in the answer; range, station, csv_rows_left and exhausted are null
    // when the status has no value for them.
    nlohmann::ordered_json answer = {
        {"next", flashing::values_object(status->next)},
        {"range", status->range ? nlohmann::ordered_json::array({status->range->first, status->range->second})
                                : nlohmann::ordered_json(nullptr)},
        {"station", or_null(status->station)},
        {"csv_rows_left",
         status->csv_rows_left ? nlohmann::ordered_json(*status->csv_rows_left) : nlohmann::ordered_json(nullptr)},
        {"exhausted", or_null(status->exhausted)},
    };
    co_return bridge::answer(json::write_json(answer));
}

}  // namespace oriel::commands
