#include "device/flash_read.hpp"

#include "text/md5.hpp"

#include <algorithm>
#include <string_view>

namespace oriel::device {

namespace {

// Espressif's own clients ask for 4 KiB packets, 64 of them unacknowledged at most.
constexpr std::uint32_t read_packet_size = 0x1000;
constexpr std::uint32_t read_in_flight = 64;
constexpr std::uint32_t slow_block = 64;
// A packet comes within milliseconds at any rate the stub speaks; this allows a slow line.
constexpr milliseconds packet_wait{3000};

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Failure write_failed(std::string detail) {
    Failure failure{.kind = Failure::Kind::event_failed};
    failure.detail = std::move(detail);
    return failure;
}

std::expected<void, Failure> read_with_stub(Loader& loader, std::uint32_t offset, std::uint32_t size,
                                            const ReadPieces& take) {
    if (auto begun = loader.command(request::read_flash(offset, size, read_packet_size, read_in_flight)); !begun) {
        return std::unexpected(begun.error());
    }
    text::Md5 digest;
    std::uint32_t received = 0;
    while (received < size) {
        auto packet = loader.await_frame(packet_wait);
        if (!packet) {
            Failure failure = packet.error();
            if (failure.kind == Failure::Kind::no_answer) failure.kind = Failure::Kind::connection_lost;
            failure.offset = offset + received;
            return std::unexpected(std::move(failure));
        }
        // More than is left is no packet of this read.
        if (packet->size() > size - received) continue;
        digest.add(as_text(*packet));
        received += static_cast<std::uint32_t>(packet->size());
        if (auto taken = take(*packet); !taken) return std::unexpected(write_failed(std::move(taken.error())));
        Bytes ack;
        put_u32(ack, received);
        if (auto sent = loader.send_frame(ack); !sent) return std::unexpected(sent.error());
    }
    auto sent_digest = loader.await_frame(packet_wait);
    if (!sent_digest) return std::unexpected(sent_digest.error());
    const auto ours = digest.finish();
    if (!std::ranges::equal(*sent_digest, ours))
        return std::unexpected(Failure{.kind = Failure::Kind::digest_mismatch});
    return {};
}

std::expected<void, Failure> read_with_rom(Loader& loader, std::uint32_t offset, std::uint32_t size,
                                           const ReadPieces& take) {
    text::Md5 digest;
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t length = std::min(slow_block, size - done);
        auto answer = loader.command(request::read_flash_slow(offset + done, length));
        if (!answer) {
            Failure failure = answer.error();
            failure.offset = offset + done;
            return std::unexpected(std::move(failure));
        }
        // The ROM answers a whole 64-byte buffer; what was asked for comes first.
        if (answer->data.size() < length) return std::unexpected(Failure{.kind = Failure::Kind::digest_mismatch});
        const auto piece = std::span(answer->data).first(length);
        digest.add(as_text(piece));
        if (auto taken = take(piece); !taken) return std::unexpected(write_failed(std::move(taken.error())));
        done += length;
    }
    auto board_digest = loader.command(request::spi_flash_md5(offset, size));
    if (!board_digest) return std::unexpected(board_digest.error());
    if (md5_from_answer(loader.kind(), board_digest->data) != digest.finish()) {
        return std::unexpected(Failure{.kind = Failure::Kind::digest_mismatch});
    }
    return {};
}

}  // namespace

std::expected<void, Failure> read_flash(Loader& loader, std::uint32_t offset, std::uint32_t size,
                                        const ReadPieces& take) {
    if (loader.kind().has(Command::read_flash)) return read_with_stub(loader, offset, size, take);
    return read_with_rom(loader, offset, size, take);
}

}  // namespace oriel::device
