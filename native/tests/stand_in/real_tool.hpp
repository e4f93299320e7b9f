#pragma once

#include <string>
#include <string_view>
#include <vector>

// One write-bin run written the way the real espflash writes it: the board's
// facts on standard output; env_logger lines on standard error; the indicatif
// progress bar on standard error only when that is a terminal, redrawn in
// place with carriage returns and escape sequences; a miette error.
//
// Options, separated by spaces: ENDING [STEPS [MS [CHIP]]]
//   ENDING  ok: the bar runs to its end, " Verifying...", " OK!", exit 0
//           skip: the flash already holds the image: "Skipped! (checksum matches)", exit 0
//           fail: the bar stops halfway, then a timeout error, exit 1
//   STEPS   the bar's length (default 16), one position per step
//   MS      the time between steps (default 0)
//   CHIP    espflash's name of the chip (default esp32)
// Returns the exit code, or 99 for options it cannot read.
int write_like_espflash(std::string_view options, const std::vector<std::string>& arguments);
