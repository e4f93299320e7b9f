#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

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

    FolderHold(FolderHold&& other) noexcept;
    FolderHold& operator=(FolderHold&&) = delete;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();

private:
    explicit FolderHold(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a descriptor on POSIX, a folder handle on Windows; -1 once moved
};

}  // namespace oriel::platform
