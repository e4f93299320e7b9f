/*
 * Looks up `boot.detail` in a payload, giving an empty string when either level is absent or of
 * another type.
 */
#include "cli/boot_line.hpp"

namespace oriel::cli {

std::string boot_detail(const nlohmann::ordered_json& payload) {
    const auto boot = payload.find("boot");
    if (boot == payload.end() || !boot->is_object()) return "";
    const auto detail = boot->find("detail");
    return detail != boot->end() && detail->is_string() ? detail->get<std::string>() : "";
}

}  // namespace oriel::cli
