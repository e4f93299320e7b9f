#pragma once

#include "bridge/arguments.hpp"
#include "catalogue/flasher.hpp"
#include "error/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::cli {

// The command line of `flash`.
struct FlashOptions {
    std::vector<std::string> ports;  // as given, in order
    bool all_ports = false;          // every port listed at start
    bool watch = false;              // every port that appears, until Ctrl-C
    std::string firmware;
    bool littlefs = false;
    std::optional<std::uint32_t> baud;
    catalogue::Flasher flasher = catalogue::Flasher::built_in;  // the request's "flasher"
    bool stub = true;                   // --no-stub: the built-in flasher talks to the chip's ROM
    std::optional<std::string> values;  // the CSV of per-board values
    bool json = false;

    // One port named once: today's single job, flash_esp32.
    bool single() const { return !all_ports && !watch && ports.size() == 1; }
};

// The flasher a --flasher names; for a name that is none's, what the command line is told.
std::expected<catalogue::Flasher, std::string> flasher_option(std::string_view name);

// Fails as refused input, whose text says what is wrong with the command line.
Result<FlashOptions> read_flash_options(std::span<char*> args);

// The `request` argument of flash_esp32 (one port) or flash_batch (a list).
bridge::Arguments single_request(const FlashOptions& options);
bridge::Arguments batch_request(const FlashOptions& options, const std::vector<std::string>& ports);

}  // namespace oriel::cli
