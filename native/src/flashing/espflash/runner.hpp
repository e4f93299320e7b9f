#pragma once

#include "catalogue/manifest.hpp"
#include "flashing/espflash/locator.hpp"
#include "flashing/events.hpp"
#include "flashing/plan.hpp"
#include "flashing/runner.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace oriel::flashing::espflash {

// The tool's arguments after the program for one image.
std::vector<std::string> espflash_arguments(const catalogue::FlashFile& image, const std::filesystem::path& package_dir,
                                            const std::string& port, std::uint32_t baud);

// Writes every image with espflash, one tool run per image, sending progress
// as it goes; the first failure ends the run. The port is held for the whole
// run: one job per port, across processes. Blocks for as long as the tool
// works, so it belongs on the blocking pool, and the tool is started from the
// calling thread, so that thread must live until the run returns.
//
// A stop requested on `stop` ends the running tool (asked, then killed after
// the grace period) and starts no further one; the run then fails as
// cancelled.
Result<void> flash_with_espflash(const ToolSearchEnvironment& environment, ProgressSink& sink, const FlashPlan& plan,
                                 const std::stop_token& stop = {});

// The espflash road as a job's runner: the tool found afresh for each run. It
// writes the package's files and nothing else.
class ToolRunner final : public Runner {
public:
    explicit ToolRunner(ToolSearchEnvironment environment) : environment_(std::move(environment)) {}

    Result<void> flash(ProgressSink& sink, const FlashPlan& plan, const std::stop_token& stop) const override {
        return flash_with_espflash(environment_, sink, plan, stop);
    }
    bool writes_board_values() const override { return false; }

private:
    ToolSearchEnvironment environment_;
};

}  // namespace oriel::flashing::espflash
