#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"
#include "device/reset.hpp"
#include "device/security_info.hpp"

#include <expected>
#include <string>
#include <vector>

namespace oriel::device {

struct ConnectOptions {
    // Tried in turn, two attempts each (IO0 held briefly, then long).
    std::vector<ResetKind> resets = {ResetKind::classic};
    unsigned attempts = 7;
    unsigned syncs_per_attempt = 5;
    milliseconds sync_timeout{100};
};

// Resets the board into its download mode and SYNCs with its ROM, with
// several attempts as Espressif's own clients make. no_answer when the board
// never answers, not_in_download_mode when its boot text says why;
// cancelled as soon as the loader's stop is requested.
std::expected<void, Failure> connect(Loader& loader, const ConnectOptions& options, const Sleep& sleep);

struct Identity {
    Chip chip;
    std::string mac;                       // "aa:bb:cc:dd:ee:ff"; empty in secure download mode
    std::optional<SecurityInfo> security;  // where the ROM answers GET_SECURITY_INFO
};

// Which chip answers, and its MAC address from eFuse. The magic register
// names the ESP32 and the S2; every later chip is told by GET_SECURITY_INFO's
// chip id (their magic values are not unique), its magic value serving only
// when that answer names none. In secure download mode, where the ROM reads
// no register, the chip is the one that answer names (the S2's names none)
// and its MAC stays unknown.
std::expected<Identity, Failure> identify(Loader& loader);

}  // namespace oriel::device
