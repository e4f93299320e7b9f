#pragma once

#include "catalogue/manifest.hpp"
#include "error/error.hpp"
#include "flashing/boot_report.hpp"

#include <optional>

namespace oriel::flashing {

// The job's failure for a boot report: only a failed boot, and only where the
// package requires its boot; otherwise the report is shown beside the write.
std::optional<Error> boot_failure(const BootReport& report, catalogue::BootCheck check);

}  // namespace oriel::flashing
