#pragma once

#include <string_view>

namespace oriel::cli {

// A job's stage as the console shows it to people ("flashing" → "烧录"); a
// stage it does not know is shown as sent. The events keep their own words.
std::string_view stage_word(std::string_view stage);

}  // namespace oriel::cli
