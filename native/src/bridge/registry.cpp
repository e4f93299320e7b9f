#include "bridge/registry.hpp"

#include <asio/co_spawn.hpp>

#include <exception>

namespace oriel::bridge {

void Registry::add(std::string name, Command command) { commands_.emplace(std::move(name), std::move(command)); }

bool Registry::dispatch(std::string_view name, Arguments args, Responder responder) const {
    auto found = commands_.find(name);
    if (found == commands_.end()) return false;

    asio::co_spawn(
        app_.runtime().executor(),
        [&command = found->second, &app = app_, args = std::move(args)]() -> asio::awaitable<CommandOutcome> {
            auto body = command(app, args);
            co_return co_await std::move(body);
        },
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
