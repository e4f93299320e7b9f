#pragma once

#include "device/failure.hpp"
#include "device/loader.hpp"
#include "device/stub_image.hpp"

#include <expected>

namespace oriel::device {

// Loads `stub` into the chip's RAM through the ROM (MEM_BEGIN, MEM_DATA and
// MEM_END for each segment) and waits for its greeting; from then on the
// loader speaks the stub's protocol. stub_silent when the stub never greets:
// the chip then runs code that is no loader, and only a reset brings the ROM
// back.
std::expected<void, Failure> start_stub(Loader& loader, const StubImage& stub);

}  // namespace oriel::device
