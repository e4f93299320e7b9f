/*
 * Runs a callable on a thread of a chosen stack size, passing it by address through the C-style
 * entry point `run`.
 */
#include "platform/large_stack.hpp"

// POSIX threads on every system: MinGW-w64 has them too (winpthreads).
#include <pthread.h>

#include <cstring>

namespace oriel::platform {

namespace {

void* run(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

Result<void> run_on_large_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    // The pthread calls return their error number rather than setting errno.
    if (error != 0) return fail(ErrorKind::system, std::strerror(error));
    // `work` is only borrowed, so the thread must finish before this returns.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace oriel::platform
