#include "flashing/chip_roles.hpp"

#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <vector>

namespace oriel::flashing {

std::string roles_for_chip_text(const device::Chip& chip, const std::optional<std::filesystem::path>& resource_dir) {
    std::vector<std::string> roles;
    if (const auto packages = catalogue::list_firmware(resource_dir)) {
        for (const auto& package : *packages) {
            // The board's chip is a copy of its table row: the rows are told apart by name.
            const device::Chip* fits = device::chip_by_name(package.chip);
            if (fits && fits->name == chip.name && std::ranges::find(roles, package.env) == roles.end())
                roles.push_back(package.env);
        }
    }
    const std::string name(chip.name);
    if (roles.empty()) return "固件目录中没有用于 " + name + " 的固件包";
    std::string text = "可用于 " + name + " 的角色: ";
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (i > 0) text += ", ";
        text += roles[i];
    }
    return text;
}

}  // namespace oriel::flashing
