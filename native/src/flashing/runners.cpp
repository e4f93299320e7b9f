/*
 * Picks the runner for a requested flasher; the reference returned is to a member of Runners, so
 * it must not outlive that object.
 */
#include "flashing/runners.hpp"

namespace oriel::flashing {

const Runner& Runners::of(catalogue::Flasher flasher) const {
    switch (flasher) {
        case catalogue::Flasher::built_in: return built_in_;
        case catalogue::Flasher::espflash: return espflash_;
    }
    return espflash_;
}

}  // namespace oriel::flashing
