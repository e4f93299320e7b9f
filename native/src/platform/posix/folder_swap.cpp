/*
 * Exchanges what two paths name in one atomic step, so neither name is ever missing; both must
 * exist on the same filesystem.
 */
#include "platform/folder_swap.hpp"

#include "platform/posix/error_text.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace oriel::platform {

Result<void> swap_folders(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        return fail(posix::error_of(errno));
    }
    return {};
}

// Nothing remains to do once the exchange has returned.
void finish_folder_swap(const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace oriel::platform
