#pragma once

#include <chrono>
#include <string>

namespace oriel::cli {

// How long a board took, for people: "8.4 秒", or "2 分 05 秒" from a minute on.
std::string board_time(std::chrono::steady_clock::duration took);

}  // namespace oriel::cli
