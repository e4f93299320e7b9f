/*
 * Keeps one process-wide table, returned by reference so entries can be replaced.
 */
#include "platform/windows/child_calls.hpp"

namespace oriel::platform::windows {

ChildCalls& child_calls() {
    static ChildCalls calls{&::ResumeThread, &::ReadFile};
    return calls;
}

}  // namespace oriel::platform::windows
