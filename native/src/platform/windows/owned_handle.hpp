#pragma once

#include "platform/owned.hpp"

#include <cstdint>

namespace oriel::platform::windows {

// void* is what a HANDLE is; <windows.h> stays out of the headers that
// every system shares.
struct KernelHandle {
    using Value = void*;
    static constexpr Value empty = nullptr;
    // Functions that fail give either nullptr or INVALID_HANDLE_VALUE (-1).
    static bool is_open(Value handle) {
        return handle != nullptr && handle != reinterpret_cast<Value>(std::intptr_t{-1});
    }
    static void close(Value handle);
};

// A kernel object's handle (file, pipe, process, job, mutex), closed with
// CloseHandle when its owner goes.
using OwnedHandle = Owned<KernelHandle>;

}  // namespace oriel::platform::windows
