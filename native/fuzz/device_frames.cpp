// Bytes from a serial line, as a board, a noisy cable or something that is no
// board at all sends them, through the frame reader and the response parser:
// nothing crashes, the reader never holds more than its bound, and every
// frame it yields comes back through the encoder as the same frame.
#include "device/packet.hpp"
#include "device/slip.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t bound = 256;
    oriel::device::SlipReader reader(bound);
    const std::span<const std::uint8_t> input(data, size);
    // Fed in uneven pieces, as reads from a line arrive.
    for (std::size_t at = 0, piece = 1; at < size; at += piece, piece = piece % 7 + 1) {
        reader.feed(input.subspan(at, std::min(piece, size - at)));
        while (auto frame = reader.next_frame()) {
            FUZZ_REQUIRE(!frame->empty() && frame->size() <= bound);
            oriel::device::Bytes encoded;
            oriel::device::slip_encode(*frame, encoded);
            oriel::device::SlipReader again(bound);
            again.feed(encoded);
            const auto decoded = again.next_frame();
            FUZZ_REQUIRE(decoded && *decoded == *frame);
            if (const auto response = oriel::device::parse_response(*frame, 4)) {
                FUZZ_REQUIRE(response->data.size() + 12 == frame->size());
            }
        }
    }
    return 0;
}
