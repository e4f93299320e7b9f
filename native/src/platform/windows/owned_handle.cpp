/*
 * Holds the CloseHandle call behind KernelHandle, out of line because it needs <windows.h>.
 */
#include "platform/windows/owned_handle.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace oriel::platform::windows {

void KernelHandle::close(Value handle) { ::CloseHandle(handle); }

}  // namespace oriel::platform::windows
