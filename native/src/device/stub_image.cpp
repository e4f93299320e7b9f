#include "device/stub_image.hpp"

#include "device/stub_table.hpp"

#include <zlib.h>

namespace oriel::device {

std::optional<StubImage> stub_image(std::string_view chip) {
    const EmbeddedStubs embedded = embedded_stubs();
    for (const EmbeddedStub& stub : embedded.stubs) {
        if (stub.chip != chip) continue;
        Bytes all(embedded.inflated_size);
        uLongf size = all.size();
        // A table that does not inflate to its own size holds no stub to run: the ROM serves instead.
        if (uncompress(all.data(), &size, embedded.compressed.data(), embedded.compressed.size()) != Z_OK ||
            size != all.size()) {
            return std::nullopt;
        }
        StubImage image{.entry = stub.entry, .segments = {}};
        for (const EmbeddedSegment& segment : stub.segments) {
            const auto from = all.begin() + static_cast<std::ptrdiff_t>(segment.at);
            image.segments.push_back({segment.address, Bytes(from, from + static_cast<std::ptrdiff_t>(segment.size))});
        }
        return image;
    }
    return std::nullopt;
}

}  // namespace oriel::device
