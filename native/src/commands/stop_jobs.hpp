#pragma once

#include <chrono>

namespace oriel::commands {

// For a program about to end: stops every job the commands have started, as
// a cancel does (a built-in job sends its board out of download mode, each
// job writes its log line), and waits for them at most `bound`; false when
// some still run.
bool stop_all_jobs(std::chrono::milliseconds bound);

}  // namespace oriel::commands
