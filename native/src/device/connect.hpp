#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"
#include "device/reset.hpp"

#include <expected>
#include <stop_token>
#include <string>

namespace oriel::device {

struct ConnectOptions {
    ResetKind reset = ResetKind::classic;
    unsigned attempts = 7;
    unsigned syncs_per_attempt = 5;
    milliseconds sync_timeout{100};
};

// Resets the board into its download mode and SYNCs with its ROM, with
// several attempts as Espressif's own clients make. no_answer when the board
// never answers; cancelled as soon as `stop` is requested between tries.
std::expected<void, Failure> connect(Loader& loader, const ConnectOptions& options, const Sleep& sleep,
                                     const std::stop_token& stop);

struct Identity {
    ChipFacts chip;
    std::string mac;  // "aa:bb:cc:dd:ee:ff"
};

// Which chip answers (its magic register, else GET_SECURITY_INFO), and its MAC
// address from eFuse.
std::expected<Identity, Failure> identify(Loader& loader);

}  // namespace oriel::device
