#pragma once

#include <string>

namespace oriel::flashing {

// Which board a job wrote: its chip as Espressif writes it ("ESP32-S3") and
// its MAC address as lower-case hexadecimal pairs joined by colons.
struct BoardFacts {
    std::string chip;
    std::string mac;
    // Written without a read-back check: a ROM in secure download mode has none.
    bool unverified = false;

    bool operator==(const BoardFacts&) const = default;
};

}  // namespace oriel::flashing
