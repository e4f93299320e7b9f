/*
 * Lets a failed boot fail the job, with the report's own text, where the package requires booting.
 */
#include "flashing/boot_policy.hpp"

namespace oriel::flashing {

std::optional<Error> boot_failure(const BootReport& report, catalogue::BootCheck check) {
    if (check != catalogue::BootCheck::required || report.outcome != BootOutcome::failed) return std::nullopt;
    return Error{ErrorKind::device, report.detail};
}

}  // namespace oriel::flashing
