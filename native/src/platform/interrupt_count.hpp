#pragma once

// The interrupts a console program counts instead of ending (count_interrupts),
// shared by both systems' termination code.
namespace oriel::platform::detail {

// Counts one interrupt when another may be counted; false when this one is
// to end the program. Safe from any thread: Windows calls its console
// handler on a new thread per event.
bool count_one_interrupt();

}  // namespace oriel::platform::detail
