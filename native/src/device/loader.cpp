#include "device/loader.hpp"

#include <algorithm>

namespace oriel::device {

namespace {

using clock = std::chrono::steady_clock;

Failure lost(std::string detail) {
    Failure failure{.kind = Failure::Kind::connection_lost};
    failure.detail = std::move(detail);
    return failure;
}

}  // namespace

std::expected<void, Failure> Loader::send(const Request& request) {
    if (!kind_->has(request.command)) {
        return std::unexpected(Failure{.kind = Failure::Kind::unsupported, .command = request.command});
    }
    outgoing_.clear();
    encode_request(request.command, request.data, request.checksum, outgoing_);
    if (auto written = line_.write(outgoing_); !written) return std::unexpected(lost(std::move(written.error().text)));
    return {};
}

std::expected<void, Failure> Loader::send_frame(std::span<const std::uint8_t> packet) {
    outgoing_.clear();
    slip_encode(packet, outgoing_);
    if (auto written = line_.write(outgoing_); !written) return std::unexpected(lost(std::move(written.error().text)));
    return {};
}

std::expected<void, Failure> Loader::read_some(clock::time_point deadline) {
    if (stop_.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
    const auto left = std::chrono::ceil<milliseconds>(deadline - clock::now());
    auto got = line_.read(incoming_, std::clamp(left, milliseconds{0}, read_slice));
    if (!got) return std::unexpected(lost(std::move(got.error().text)));
    reader_.feed(std::span(incoming_).first(*got));
    if (stop_.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
    return {};
}

std::expected<Bytes, Failure> Loader::await_frame(milliseconds timeout) {
    const auto deadline = clock::now() + timeout;
    for (;;) {
        if (auto frame = reader_.next_frame()) return std::move(*frame);
        if (clock::now() >= deadline) return std::unexpected(Failure{.kind = Failure::Kind::no_answer});
        if (auto read = read_some(deadline); !read) return std::unexpected(std::move(read.error()));
    }
}

std::expected<Response, Failure> Loader::await(Command command, milliseconds timeout) {
    const auto deadline = clock::now() + timeout;
    for (;;) {
        while (auto frame = reader_.next_frame()) {
            auto response = parse_response(*frame, kind_->status_bytes);
            if (!response || response->command != static_cast<std::uint8_t>(command)) continue;
            if (response->status != 0) {
                return std::unexpected(Failure{.kind = Failure::Kind::device_error,
                                               .command = command,
                                               .status = response->error != 0 ? response->error : response->status});
            }
            return std::move(*response);
        }
        if (clock::now() >= deadline) {
            return std::unexpected(Failure{.kind = Failure::Kind::no_answer, .command = command});
        }
        if (auto read = read_some(deadline); !read) {
            Failure failure = std::move(read.error());
            failure.command = command;
            return std::unexpected(std::move(failure));
        }
    }
}

std::expected<Response, Failure> Loader::command(const Request& request) {
    if (auto sent = send(request); !sent) return std::unexpected(std::move(sent.error()));
    return await(request.command, request.timeout);
}

std::expected<std::uint32_t, Failure> Loader::read_reg(std::uint32_t address) {
    auto response = command(request::read_reg(address));
    if (!response) return std::unexpected(std::move(response.error()));
    return response->value;
}

std::expected<void, Failure> Loader::write_reg(std::uint32_t address, std::uint32_t value) {
    auto response = command(request::write_reg(address, value));
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

void Loader::drain(milliseconds quiet, milliseconds limit) {
    const auto end = clock::now() + limit;
    auto quiet_until = clock::now() + quiet;
    for (;;) {
        const auto now = clock::now();
        const auto deadline = std::min(end, quiet_until);
        if (now >= deadline || stop_.stop_requested()) break;
        const auto left = std::chrono::ceil<milliseconds>(deadline - now);
        auto got = line_.read(incoming_, std::min(left, read_slice));
        if (!got) break;
        if (*got != 0) {
            reader_.feed(std::span(incoming_).first(*got));
            quiet_until = clock::now() + quiet;
        }
    }
    reader_.clear();
}

void Loader::discard_input() {
    line_.discard_input();
    reader_.clear();
}

}  // namespace oriel::device
