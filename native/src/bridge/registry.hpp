#pragma once

#include "bridge/app_handle.hpp"
#include "bridge/arguments.hpp"
#include "error/error.hpp"

#include <asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace oriel::bridge {

// The one answer of a call: JSON text of the result, or an error string.
struct Answer {
    bool ok;
    std::string text;
};
using Responder = std::function<void(Answer)>;

// A command body resolves with its result already written as JSON text, or
// fails with an error string that reaches the page unchanged. Calling a
// command accepts the call: a coroutine does nothing yet, while a command that
// must be in place before later calls (a job that a cancel should find)
// registers itself there and returns the body.
using CommandOutcome = std::expected<std::string, std::string>;
using Command = std::function<asio::awaitable<CommandOutcome>(const AppHandle&, const Arguments& args)>;

// A result as the page receives it: only the error's text reaches it.
CommandOutcome answer(Result<std::string> result);

// The body of a call decided as it was accepted.
asio::awaitable<CommandOutcome> settled(CommandOutcome outcome);

class Registry {
public:
    explicit Registry(const AppHandle& app) : app_(app) {}

    void add(std::string name, Command command);

    // Matches the name exactly, accepts the call on the calling thread and
    // starts its body as a task on the runtime; never runs a body there. Returns false when no
    // command has that name. A started command answers exactly once, from any
    // thread.
    bool dispatch(std::string_view name, Arguments args, Responder responder) const;

    // dispatch, with the rejection for an unknown name answered at once.
    void call(std::string_view name, Arguments args, const Responder& responder) const;

private:
    const AppHandle& app_;
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace oriel::bridge
