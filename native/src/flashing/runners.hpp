#pragma once

#include "catalogue/flasher.hpp"
#include "flashing/builtin_runner.hpp"
#include "flashing/espflash/locator.hpp"
#include "flashing/espflash/runner.hpp"
#include "flashing/runner.hpp"

namespace oriel::flashing {

// The runner of each flasher a request can name. The tool search's
// environment serves both: the built-in flasher asks it for the firmware folder.
class Runners {
public:
    explicit Runners(const espflash::ToolSearchEnvironment& environment)
        : espflash_(environment), built_in_(environment.resource_dir) {}

    const Runner& of(catalogue::Flasher flasher) const;

private:
    espflash::ToolRunner espflash_;
    BuiltinRunner built_in_;
};

}  // namespace oriel::flashing
