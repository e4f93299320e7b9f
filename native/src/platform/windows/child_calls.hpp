#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace oriel::platform::windows {

// The calls that start a child and read what it writes. Tests stand in for
// them to play what the system does not show on demand: a child that cannot
// be resumed, a read that fails.
struct ChildCalls {
    DWORD(WINAPI* resume_thread)(HANDLE thread);
    BOOL(WINAPI* read_file)(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped);
};

// The system's own unless a test put stand-ins in.
ChildCalls& child_calls();

}  // namespace oriel::platform::windows
