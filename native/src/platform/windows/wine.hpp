#pragma once

namespace oriel::platform::windows {

// Whether this runs under wine rather than Windows, for the few places where
// wine's answer differs from the system it stands in for.
bool running_under_wine();

}  // namespace oriel::platform::windows
