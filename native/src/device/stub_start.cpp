#include "device/stub_start.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace oriel::device {

namespace {

// The RAM blocks of Espressif's own clients; every ROM of the family takes them.
constexpr std::uint32_t ram_block_size = 0x1800;
// A started stub greets within milliseconds; this allows a slow line.
constexpr milliseconds greeting_timeout{1000};
constexpr std::array<std::uint8_t, 4> greeting = {'O', 'H', 'A', 'I'};

std::expected<void, Failure> load_segment(Loader& loader, const StubSegment& segment) {
    const auto size = static_cast<std::uint32_t>(segment.bytes.size());
    const std::uint32_t blocks = (size + ram_block_size - 1) / ram_block_size;
    if (auto begun = loader.command(request::mem_begin(size, blocks, ram_block_size, segment.address)); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        const std::size_t at = std::size_t{sequence} * ram_block_size;
        const auto block = std::span(segment.bytes).subspan(at).first(std::min<std::size_t>(ram_block_size, size - at));
        if (auto sent = loader.command(request::mem_data(block, sequence)); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
    }
    return {};
}

}  // namespace

std::expected<void, Failure> start_stub(Loader& loader, const StubImage& stub) {
    for (const StubSegment& segment : stub.segments) {
        if (auto loaded = load_segment(loader, segment); !loaded) return loaded;
    }
    // The ROM may answer MEM_END before it jumps, or not at all: the stub has
    // the line by then. Only the greeting says it runs.
    if (auto sent = loader.send(request::mem_end(stub.entry)); !sent) return std::unexpected(std::move(sent.error()));
    const auto deadline = std::chrono::steady_clock::now() + greeting_timeout;
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds{0}) return std::unexpected(Failure{.kind = Failure::Kind::stub_silent});
        auto frame = loader.await_frame(left);
        if (!frame) {
            if (frame.error().kind == Failure::Kind::no_answer) {
                return std::unexpected(Failure{.kind = Failure::Kind::stub_silent});
            }
            return std::unexpected(std::move(frame.error()));
        }
        if (std::ranges::equal(*frame, greeting)) break;
    }
    loader.set_kind(stub_loader);
    return {};
}

}  // namespace oriel::device
