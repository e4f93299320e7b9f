/*
 * Answers the window's questions about the flash log: how today's jobs went, and where the log
 * lies. Both commands ask for the log's path afresh on each call and must cope with there being
 * none.
 */
#include "commands/log_commands.hpp"

#include "flashing/flash_log.hpp"
#include "flashing/flash_log_counts.hpp"
#include "json/write.hpp"
#include "platform/open_folder.hpp"
#include "platform/paths.hpp"

#include <system_error>

namespace oriel::commands {

asio::awaitable<bridge::CommandOutcome> flash_log_today_command(const bridge::AppHandle&, const bridge::Arguments&) {
    const auto path = flashing::flash_log_path();
    // Gets the path even when it is empty, so the count decides what a missing path means; the
    // answer then carries a null path.
    auto counts = flashing::count_today(path);
    if (!counts) co_return std::unexpected(std::move(counts.error().text));
    co_return bridge::answer(json::write_json(nlohmann::ordered_json{
        {"succeeded", counts->succeeded},
        {"failed", counts->failed},
        {"path", path ? nlohmann::ordered_json(platform::path_text(*path)) : nlohmann::ordered_json(nullptr)},
    }));
}

asio::awaitable<bridge::CommandOutcome> open_log_folder_command(const bridge::AppHandle&, const bridge::Arguments&) {
    const auto path = flashing::flash_log_path();
    if (!path) co_return std::unexpected(std::string("no folder for the flash log (HOME is not set)"));
    const auto folder = path->parent_path();
    std::error_code error;
    // A folder that already exists is no error here, so only a real failure to make it ends the
    // call.
    std::filesystem::create_directories(folder, error);
    if (error) co_return std::unexpected(platform::path_text(folder) + ": " + error.message());
    if (auto opened = platform::open_folder(folder); !opened) co_return std::unexpected(std::move(opened.error().text));
    co_return bridge::answer(json::write_json(nullptr));
}

}  // namespace oriel::commands
