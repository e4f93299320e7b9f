#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace oriel::platform {

// Holds a folder against being replaced. A job holds its package folder
// shared for as long as it runs, so that it writes one version whole;
// replacing a version needs the folder exclusively. Never waits long: a
// shared hold waits out a replacement (a moment), an exclusive one is
// refused at once while any job holds the folder. Dropped by the system
// when its holder dies.
class FolderHold {
public:
    enum class Mode { shared, exclusive };
    struct Refusal {
        bool busy = false;   // held the other way
        std::string reason;  // otherwise: why the folder could not be held
    };

    static std::expected<FolderHold, Refusal> take(const std::filesystem::path& folder, Mode mode);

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
