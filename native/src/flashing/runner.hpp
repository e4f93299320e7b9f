#pragma once

#include "error/error.hpp"
#include "flashing/events.hpp"
#include "flashing/plan.hpp"

#include <expected>
#include <stop_token>

namespace oriel::flashing {

// One flasher's way of writing a plan to its board, whichever flasher it is.
class Runner {
public:
    virtual ~Runner() = default;

    // Writes the plan's images, sending progress as it goes, with the plan's
    // port held for the whole run. Blocks for as long as the board works, so
    // it belongs on the blocking pool, and the calling thread must live until
    // it returns. A stop requested on `stop` ends the run as cancelled.
    virtual Result<void> flash(ProgressSink& sink, const FlashPlan& plan, const std::stop_token& stop) const = 0;

    // Whether the run also writes a package's per-board values.
    virtual bool writes_board_values() const = 0;
};

}  // namespace oriel::flashing
