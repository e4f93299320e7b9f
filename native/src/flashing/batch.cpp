#include "flashing/batch.hpp"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <system_error>
#include <thread>

namespace oriel::flashing {

namespace {

// One port's job, start to end, on the calling thread; the error when it failed.
std::optional<Error> run_port_job(const Runners& runners, const BatchJob& job, const PackageReading& package) {
    try {
        auto done = run_flash_job(runners, *job.progress, job.request, package, job.stop);
        if (done) return std::nullopt;
        return std::move(done.error().error);
    } catch (...) {
        return worker_failure(std::current_exception());
    }
}

}  // namespace

asio::awaitable<std::vector<std::optional<Error>>> run_batch(const Runners& runners, const std::vector<BatchJob>& jobs,
                                                             const JobEnded& ended) {
    const std::size_t count = jobs.size();
    std::vector<std::optional<Error>> errors(count);
    // Every job writes the same package: it is read, checked and held once.
    const PackageReading package = jobs.empty() ? PackageReading{} : read_package(jobs.front().request.options);
    // Each job says here that it has ended (its index); the batch waits for
    // all of them without holding a runtime thread.
    asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)> done(co_await asio::this_coro::executor,
                                                                                     count);

    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            // The thread lives until its job's last tool has ended, which
            // matters: a tool is told to die with the thread that started it.
            threads.emplace_back([&, i] {
                errors[i] = run_port_job(runners, jobs[i], package);
                ended(i, errors[i]);
                (void)done.try_send(asio::error_code{}, i);
            });
        } catch (const std::system_error&) {
            errors[i] = worker_failure(std::current_exception());
            ended(i, errors[i]);
            (void)done.try_send(asio::error_code{}, i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) co_await done.async_receive(asio::use_awaitable);
    for (auto& thread : threads) thread.join();
    co_return errors;
}

}  // namespace oriel::flashing
