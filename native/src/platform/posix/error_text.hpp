#pragma once

#include <string>

namespace oriel::platform::posix {

// The system's description of an errno value; running out of descriptors
// also names the limit that was hit, which the bare text does not say.
std::string error_text(int error);

}  // namespace oriel::platform::posix
