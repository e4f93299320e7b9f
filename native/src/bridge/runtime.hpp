#pragma once

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace oriel::bridge {

// The async runtime of the commands: one pool runs command tasks, a separate
// pool takes work that blocks for long (running the flashing tool), so a
// blocked job never starves the other commands.
class Runtime {
public:
    Runtime();
    Runtime(std::size_t workers, std::size_t blocking_workers);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::thread_pool::executor_type executor() { return workers_.get_executor(); }

    // Runs f on the blocking pool; the awaiting task resumes on the runtime
    // afterwards, holding no runtime thread meanwhile. An exception thrown by f
    // is rethrown in the awaiting task.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
        // Named, not a temporary of the co_await: g++ 12 can destroy such
        // temporaries twice.
        auto done = asio::co_spawn(blocking_.get_executor(), call(std::move(f)), asio::use_awaitable);
        co_return co_await std::move(done);
    }

    // Waits until every started task has finished, then stops both pools.
    void join();

private:
    // A coroutine's parameters live in its own frame, unlike a coroutine
    // lambda's captures, which live in a closure object that asio moves away.
    template <class F>
    static asio::awaitable<std::invoke_result_t<F>> call(F f) {
        co_return f();
    }

    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

}  // namespace oriel::bridge
