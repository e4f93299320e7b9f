#include "flashing/batch.hpp"

#include "bridge/json_io.hpp"
#include "flashing/events.hpp"
#include "flashing/job.hpp"
#include "flashing/request_reading.hpp"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <tuple>

namespace oriel::flashing {

namespace {

std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One job's events as the batch sends them: progress gains its port.
class PortEmitter final : public bridge::Emitter {
public:
    PortEmitter(bridge::Emitter& out, const std::string& port) : out_(out), port_json_(json_text(port)) {}

    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        if (event != progress_event || !payload_json.ends_with('}')) return out_.emit(event, payload_json);
        std::string payload(payload_json.substr(0, payload_json.size() - 1));
        payload += ",\"port\":";
        payload += port_json_;
        payload += '}';
        return out_.emit(batch_progress_event, payload);
    }

private:
    bridge::Emitter& out_;
    std::string port_json_;
};

// What cancel_batch reaches: every batch that is running. A stop ends each
// job's tool the way the program's exit does and starts no further one.
class RunningBatch {
public:
    void cancel() { stop_.request_stop(); }
    std::stop_token stop_token() const { return stop_.get_token(); }

private:
    std::stop_source stop_;
};

class RunningBatches {
public:
    void add(RunningBatch& batch) {
        std::lock_guard lock(mutex_);
        batches_.push_back(&batch);
    }
    void remove(RunningBatch& batch) {
        std::lock_guard lock(mutex_);
        std::erase(batches_, &batch);
    }
    void cancel_all() {
        std::lock_guard lock(mutex_);
        for (auto* batch : batches_) batch->cancel();
    }

private:
    std::mutex mutex_;
    std::vector<RunningBatch*> batches_;
};

RunningBatches& running_batches() {
    static RunningBatches batches;
    return batches;
}

// Listed while the batch runs, so cancel_batch finds it.
class BatchListing {
public:
    explicit BatchListing(RunningBatch& batch) : batch_(batch) { running_batches().add(batch_); }
    BatchListing(const BatchListing&) = delete;
    BatchListing& operator=(const BatchListing&) = delete;
    ~BatchListing() { running_batches().remove(batch_); }

private:
    RunningBatch& batch_;
};

// One port's job, start to end, on the calling thread; the error text when it failed.
std::optional<std::string> run_port_job(const bridge::AppHandle& app, const BatchRequest& request,
                                        const std::string& port, const RunningBatch& batch) {
    PortEmitter emitter(app.emitter(), port);
    const FlashRequest job{port, request.firmware_path, request.include_littlefs, request.custom_baud};
    std::expected<void, std::string> done;
    try {
        done = run_flash_job(ToolSearchEnvironment::from_system(app), emitter, job, batch.stop_token());
    } catch (const std::exception& failure) {
        done = std::unexpected(std::string("flash worker failed: ") + failure.what());
    } catch (...) {
        done = std::unexpected(std::string("flash worker failed"));
    }
    if (done) return std::nullopt;
    return done.error();
}

void send_batch_complete(bridge::Emitter& emitter, const std::string& port, const std::optional<std::string>& error) {
    nlohmann::ordered_json payload = {
        {"port", port}, {"success", !error}, {"message", error ? "烧录失败: " + *error : "固件烧录成功"}};
    // A result that cannot be shown must not stop the other ports.
    std::ignore =
        emitter.emit(batch_complete_event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

asio::awaitable<bridge::CommandOutcome> flash_batch_command(const bridge::AppHandle& app,
                                                            const bridge::Arguments& args) {
    auto request = bridge::read_argument(args, "flash_batch", "request", read_batch_request);
    if (!request) co_return std::unexpected(request.error());

    const std::size_t count = request->ports.size();
    RunningBatch batch;
    BatchListing listing(batch);
    std::vector<std::optional<std::string>> errors(count);
    // Each job says here that it has ended (its index); the command waits for
    // all of them without holding a runtime thread.
    asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)> ended(
        co_await asio::this_coro::executor, count);

    std::vector<std::thread> jobs;
    jobs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& port = request->ports[i];
        try {
            // The thread lives until its job's last tool has ended, which
            // matters: a tool is told to die with the thread that started it.
            jobs.emplace_back([&, i] {
                errors[i] = run_port_job(app, *request, request->ports[i], batch);
                send_batch_complete(app.emitter(), request->ports[i], errors[i]);
                (void)ended.try_send(asio::error_code{}, i);
            });
        } catch (const std::system_error& failure) {
            errors[i] = std::string("flash worker failed: ") + failure.what();
            send_batch_complete(app.emitter(), port, errors[i]);
            (void)ended.try_send(asio::error_code{}, i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) co_await ended.async_receive(asio::use_awaitable);
    for (auto& job : jobs) job.join();

    nlohmann::ordered_json answer = {{"succeeded", nlohmann::ordered_json::array()},
                                     {"failed", nlohmann::ordered_json::array()}};
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) {
            answer["failed"].push_back({{"port", request->ports[i]}, {"error", *errors[i]}});
        } else {
            answer["succeeded"].push_back(request->ports[i]);
        }
    }
    co_return bridge::write_json(answer);
}

asio::awaitable<bridge::CommandOutcome> cancel_batch_command(const bridge::AppHandle&, const bridge::Arguments&) {
    running_batches().cancel_all();
    co_return "null";
}

}  // namespace oriel::flashing
