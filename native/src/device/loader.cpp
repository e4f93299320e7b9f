/*
 * Sends framed requests over a serial line and picks the matching answers out of whatever comes
 * back. A command is a send followed by an await, which takes frames already cut by the SLIP
 * reader before it reads more bytes from the line. Reader and line buffers outlive a call, so
 * input that belongs to an earlier state of the board has to be dropped explicitly.
 */
#include "device/loader.hpp"

namespace oriel::device {

namespace {

Failure lost(std::string detail) {
    Failure failure{.kind = Failure::Kind::connection_lost};
    failure.detail = std::move(detail);
    return failure;
}

}  // namespace

std::expected<void, Failure> Loader::send(Command command, std::span<const std::uint8_t> data, std::uint32_t checksum) {
    outgoing_.clear();
    encode_request(command, data, checksum, outgoing_);
    if (auto written = line_.write(outgoing_); !written) return std::unexpected(lost(std::move(written.error().text)));
    return {};
}

std::expected<Response, Failure> Loader::await(Command command, milliseconds timeout) {
    // Fixed once, so a stream of unrelated frames cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (auto frame = reader_.next_frame()) {
            auto response = parse_response(*frame, rom_status_bytes);
            if (!response || response->command != static_cast<std::uint8_t>(command)) continue;
            if (response->status != 0) {
                // Status 1 with error 5 reports 5; status 1 with error 0 reports 1, so a refusal
                // never carries code 0.
                return std::unexpected(Failure{.kind = Failure::Kind::device_error,
                                               .command = command,
                                               .status = response->error != 0 ? response->error : response->status});
            }
            return std::move(*response);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::unexpected(Failure{.kind = Failure::Kind::no_answer, .command = command});
        // Rounded up, so the last 0.4 ms become a 1 ms read instead of a zero timeout.
        auto got = line_.read(incoming_, std::chrono::ceil<milliseconds>(deadline - now));
        if (!got) return std::unexpected(lost(std::move(got.error().text)));
        reader_.feed(std::span(incoming_).first(*got));
    }
}

std::expected<Response, Failure> Loader::command(Command command, std::span<const std::uint8_t> data,
                                                 std::uint32_t checksum, milliseconds timeout) {
    if (auto sent = send(command, data, checksum); !sent) return std::unexpected(std::move(sent.error()));
    return await(command, timeout);
}

std::expected<std::uint32_t, Failure> Loader::read_reg(std::uint32_t address) {
    Bytes data;
    put_u32(data, address);
    auto response = command(Command::read_reg, data);
    if (!response) return std::unexpected(std::move(response.error()));
    return response->value;
}

void Loader::drain(milliseconds quiet) {
    for (;;) {
        // Each arrival starts a new quiet period; a failed read ends the drain too and is not
        // reported.
        auto got = line_.read(incoming_, quiet);
        if (!got || *got == 0) break;
    }
    reader_.clear();
}

void Loader::discard_input() {
    line_.discard_input();
    reader_.clear();
}

}  // namespace oriel::device
