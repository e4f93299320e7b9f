#include "commands/file_commands.hpp"

#include "bridge/file_chooser.hpp"
#include "bridge/json_io.hpp"
#include "json/write.hpp"
#include "platform/paths.hpp"
#include "text/ascii.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace oriel::commands {

namespace {

constexpr std::string_view command = "choose_file";

Result<std::string> read_title(const bridge::Arguments& value) {
    if (!value.is_string()) return fail(ErrorKind::refused_input, "expected a string");
    return value.get<std::string>();
}

// One extension, "*.csv": what the dialogs of both systems take alike, and
// nothing that could name a folder or widen the list to every file.
Result<std::string> read_pattern(const bridge::Arguments& value) {
    if (!value.is_string()) return fail(ErrorKind::refused_input, "expected a string");
    auto pattern = value.get<std::string>();
    const std::string_view extension = std::string_view(pattern).substr(std::min<std::size_t>(2, pattern.size()));
    const bool fits = pattern.starts_with("*.") && !extension.empty() && extension.size() <= 16 &&
                      std::ranges::all_of(extension, [](char c) {
                          const char lower = text::ascii_lower(c);
                          return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9');
                      });
    if (!fits) return fail(ErrorKind::refused_input, "expected one extension such as `*.csv`");
    return pattern;
}

// Waits for the dialog without holding a runtime thread: the call resumes on
// its own executor whichever thread the dialog answers from. A coroutine, so
// that the question lives in its frame until the dialog has taken it.
asio::awaitable<bridge::FileChoice> ask(bridge::FileChooser& chooser, bridge::FileQuestion question) {
    auto answered = asio::async_initiate<const asio::use_awaitable_t<>&, void(bridge::FileChoice)>(
        [&chooser](auto handler, bridge::FileQuestion asked) {
            auto executor = asio::get_associated_executor(handler);
            chooser.choose_file(
                std::move(asked), [handler = std::move(handler), executor](bridge::FileChoice choice) mutable {
                    asio::post(executor, [handler = std::move(handler), choice = std::move(choice)]() mutable {
                        std::move(handler)(std::move(choice));
                    });
                });
        },
        asio::use_awaitable, std::move(question));
    co_return co_await std::move(answered);
}

}  // namespace

asio::awaitable<bridge::CommandOutcome> choose_file_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args) {
    auto title = bridge::read_argument(args, command, "title", read_title);
    if (!title) co_return std::unexpected(std::move(title.error().text));
    auto pattern = bridge::read_argument(args, command, "filter", read_pattern);
    if (!pattern) co_return std::unexpected(std::move(pattern.error().text));
    bridge::FileChooser* chooser = app.file_chooser();
    if (chooser == nullptr) co_return std::unexpected(std::string("choose_file needs the window's file dialog"));

    // Named, not a temporary of the co_await: g++ 12 can destroy such
    // temporaries twice.
    auto asking = ask(*chooser, {std::move(*title), std::move(*pattern)});
    auto choice = co_await std::move(asking);
    if (!choice) co_return std::unexpected(std::move(choice.error()));
    if (!*choice) co_return "null";
    co_return bridge::answer(json::write_json(platform::path_text(**choice)));
}

}  // namespace oriel::commands
