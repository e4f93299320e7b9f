/*
 * Maps flashers to their names and back; flasher_name holds the spelling, and both the lookup and
 * the list of choices go through it over all_flashers.
 */
#include "catalogue/flasher.hpp"

namespace oriel::catalogue {

std::string_view flasher_name(Flasher flasher) {
    switch (flasher) {
        case Flasher::built_in: return "built-in";
        case Flasher::espflash: return "espflash";
    }
    // Reached only by a value outside the enum, which gets an empty name.
    return {};
}

std::optional<Flasher> flasher_named(std::string_view name) {
    for (const auto flasher : all_flashers) {
        if (flasher_name(flasher) == name) return flasher;
    }
    return std::nullopt;
}

std::string flasher_choices(std::string_view quote, std::string_view joiner) {
    std::string out;
    for (const auto flasher : all_flashers) {
        if (!out.empty()) out += joiner;
        out.append(quote).append(flasher_name(flasher)).append(quote);
    }
    return out;
}

}  // namespace oriel::catalogue
