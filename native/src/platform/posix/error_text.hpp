#pragma once

#include "error/error.hpp"

#include <string>

namespace oriel::platform::posix {

// The system's description of an errno value; running out of descriptors
// also names the limit that was hit, which the bare text does not say.
std::string error_text(int error);

// A failed call as an error with that text: a missing path is not found, a
// device or file in use busy, anything else the system's.
Error error_of(int error);

}  // namespace oriel::platform::posix
