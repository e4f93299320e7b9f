/*
 * Hands a closing program's bounded wait to the shared running-jobs list.
 */
#include "commands/stop_jobs.hpp"

#include "flashing/running_jobs.hpp"

namespace oriel::commands {

bool stop_all_jobs(std::chrono::milliseconds bound) { return flashing::running_jobs().stop_all(bound); }

}  // namespace oriel::commands
