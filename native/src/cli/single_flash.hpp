#pragma once

#include "cli/flash_options.hpp"

namespace oriel::cli {

// `flash` with one port: one job, shown as a bar (or one line per event) or,
// with --json, as its event lines and the answer. The first Ctrl-C cancels
// the job, which ends "烧录失败: 已取消" on its completion line (and
// "该板未写完" under it); a second one
// ends the program at once. Exit status 0 on success, 1 on failure, 130
// when interrupted.
int flash_port(const FlashOptions& options);

}  // namespace oriel::cli
