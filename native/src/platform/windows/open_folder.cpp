#include "platform/open_folder.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace oriel::platform {

Result<void> open_folder(const std::filesystem::path& folder) {
    // Above 32 means the shell took it; anything else is its reason.
    const auto done = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (done <= 32) return fail(ErrorKind::system, "ShellExecute failed (" + std::to_string(done) + ")");
    return {};
}

}  // namespace oriel::platform
