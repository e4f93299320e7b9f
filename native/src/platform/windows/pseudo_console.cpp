#include "platform/windows/pseudo_console.hpp"

#include "platform/windows/wine.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace oriel::platform::windows {

namespace {

using Create = HRESULT(WINAPI*)(COORD size, HANDLE input, HANDLE output, DWORD flags, void** console);
using Close = void(WINAPI*)(void* console);

struct Functions {
    Create create = nullptr;
    Close close = nullptr;
};

// Looked up once: older systems and headers lack them.
const Functions& functions() {
    static const Functions found = [] {
        Functions f;
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
            f.create =
                reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
            f.close = reinterpret_cast<Close>(reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
        }
        return f;
    }();
    return found;
}

}  // namespace

void ConsoleKind::close(Value console) { functions().close(console); }

std::optional<PseudoConsole> open_pseudo_console() {
    const auto& f = functions();
    if (f.create == nullptr || f.close == nullptr) return std::nullopt;
    // wine (8.0) answers S_OK, but the console host it starts fails at once
    // ("failed to get next request", an invalid server handle): what the
    // child writes to the console never comes back.
    if (running_under_wine()) return std::nullopt;
    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    if (!::CreatePipe(&input_read, &input_write, nullptr, 0)) return std::nullopt;
    const OwnedHandle console_input(input_read);
    PseudoConsole made{{}, OwnedHandle(input_write), {}};
    if (!::CreatePipe(&output_read, &output_write, nullptr, 0)) return std::nullopt;
    made.output.reset(output_read);
    // The console keeps its own duplicates of its ends.
    const OwnedHandle console_output(output_write);
    void* console = nullptr;
    if (FAILED(f.create(COORD{120, 24}, console_input.get(), console_output.get(), 0, &console))) return std::nullopt;
    made.console.reset(console);
    return made;
}

}  // namespace oriel::platform::windows
