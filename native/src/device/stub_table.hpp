#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace oriel::device {

// One segment of a stub: where it loads, and where its bytes lie in the
// inflated stream of all segments.
struct EmbeddedSegment {
    std::uint32_t address;
    std::size_t at;
    std::size_t size;
};

struct EmbeddedStub {
    std::string_view chip;  // the stub file's name: "esp32c6", "esp32p4-rev1"
    std::uint32_t entry;
    std::array<EmbeddedSegment, 2> segments;  // text, then data
};

struct EmbeddedStubs {
    std::span<const EmbeddedStub> stubs;
    std::span<const unsigned char> compressed;  // every segment of every stub, one zlib stream
    std::size_t inflated_size;
};

// The stubs the build took from the pinned esptool-js package (a generated table).
EmbeddedStubs embedded_stubs();

}  // namespace oriel::device
