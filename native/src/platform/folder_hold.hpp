#pragma once

#include "error/error.hpp"
#include "platform/system_handle.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace oriel::platform {

// Holds a folder against being replaced. A job holds its package folder
// shared for as long as it runs, so that it writes one version whole;
// replacing a version needs the folder exclusively. Never waits long: a
// shared hold waits out a replacement (a moment), an exclusive one is
// refused at once while any job holds the folder. Dropped by the system
// when its holder dies.
// The text of a busy refusal; callers word it for what they were doing.
inline constexpr const char* folder_held_text = "held by another job";

class FolderHold {
public:
    enum class Mode { shared, exclusive };
    // Busy while it is held the other way; any other refusal says why the
    // folder could not be held.
    static Result<FolderHold> take(const std::filesystem::path& folder, Mode mode);

    FolderHold(FolderHold&& other) noexcept = default;
    FolderHold& operator=(FolderHold&&) = delete;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold() = default;

private:
    explicit FolderHold(SystemHandle handle) : handle_(std::move(handle)) {}
    SystemHandle handle_;  // the folder's descriptor on POSIX, its handle on Windows
};

}  // namespace oriel::platform
