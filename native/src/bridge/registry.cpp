#include "bridge/registry.hpp"

#include <asio/co_spawn.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace oriel::bridge {

namespace {

// A coroutine's parameters live in its frame: the arguments stay alive for as
// long as the body that reads them.
asio::awaitable<CommandOutcome> run_body([[maybe_unused]] std::shared_ptr<const Arguments> arguments,
                                         std::optional<asio::awaitable<CommandOutcome>> body,
                                         std::exception_ptr refused) {
    if (refused) std::rethrow_exception(refused);
    auto outcome = co_await std::move(*body);
    co_return outcome;
}

}  // namespace

CommandOutcome answer(Result<std::string> result) {
    if (!result) return std::unexpected(std::move(result.error().text));
    return std::move(*result);
}

asio::awaitable<CommandOutcome> settled(CommandOutcome outcome) { co_return outcome; }

void Registry::add(std::string name, Command command) { commands_.emplace(std::move(name), std::move(command)); }

bool Registry::dispatch(std::string_view name, Arguments args, Responder responder) const {
    auto found = commands_.find(name);
    if (found == commands_.end()) return false;

    // The command accepts its call here, on the calling thread, so what it
    // registers is in place before any later call starts; its body runs as a
    // task. A command that throws while accepting fails like its task.
    auto arguments = std::make_shared<const Arguments>(std::move(args));
    std::optional<asio::awaitable<CommandOutcome>> body;
    std::exception_ptr refused;
    try {
        body.emplace(found->second(app_, *arguments));
    } catch (...) {
        refused = std::current_exception();
    }
    asio::co_spawn(app_.runtime().executor(), run_body(std::move(arguments), std::move(body), refused),
                   // The completion runs once, whether the body returned or threw, so the
                   // call gets exactly one answer either way.
                   [respond = std::move(responder)](const std::exception_ptr& failure, CommandOutcome outcome) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                               respond({false, std::string("command task failed: ") + e.what()});
                           } catch (...) {
                               respond({false, "command task failed"});
                           }
                           return;
                       }
                       if (outcome) {
                           respond({true, std::move(*outcome)});
                       } else {
                           respond({false, std::move(outcome.error())});
                       }
                   });
    return true;
}

void Registry::call(std::string_view name, Arguments args, const Responder& responder) const {
    if (!dispatch(name, std::move(args), responder)) {
        responder({false, "Command " + std::string(name) + " not found"});
    }
}

}  // namespace oriel::bridge
