#pragma once

#include "flashing/espflash/bar_state.hpp"
#include "flashing/events.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::flashing::espflash {

// The first run of decimal digits (any script) directly followed by '%', read
// as a 32-bit signed value. No value when there is no such run, or when that
// run is not plain ASCII or does not fit.
std::optional<std::int32_t> find_percentage(std::string_view utf8_line);

// Where image `index` of `count` starts on the job's overall scale.
float image_start_percentage(std::uint32_t index, std::uint32_t count);

// A tool percentage of image `index` of `count` on the job's overall scale,
// kept between 10 and 99.
float overall_percentage(std::int32_t tool_percentage, std::uint32_t index, std::uint32_t count);

// Turns the tool's output for one image into progress events, sending each
// percentage only when it differs from the last one sent.
class ImageProgress {
public:
    ImageProgress(std::string path, std::uint32_t index, std::uint32_t count)
        : path_(std::move(path)), index_(index), count_(count) {}

    // A line of standard output and the first percentage written in it.
    std::optional<FlashProgress> map_line(std::string_view line);

    // A line of standard error cut at carriage returns, escape sequences and
    // all: a drawing of the tool's progress bar counts as the percentage it
    // stands for. The bar never moves back within an image: a lower drawing
    // (a second bar after the first ended) sends nothing.
    std::optional<FlashProgress> map_error_line(std::string_view line);

private:
    FlashProgress event(std::int32_t value);

    std::string path_;
    std::uint32_t index_;
    std::uint32_t count_;
    std::int32_t last_sent_ = -1;
    std::int32_t bar_highest_ = -1;
};

}  // namespace oriel::flashing::espflash
