#include "platform/folder_swap.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

namespace oriel::platform {

std::expected<void, std::string> swap_folders(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(std::generic_category().message(errno));
    }
    return {};
}

void finish_folder_swap(const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace oriel::platform
