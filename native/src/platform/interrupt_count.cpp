/*
 * Counts interrupts up to a limit; count_interrupts sets the limit and starts the count afresh.
 */
#include "platform/interrupt_count.hpp"

#include "platform/termination.hpp"

#include <atomic>

namespace oriel::platform {

namespace {
std::atomic<int> countable{0};  // none until a program asks
std::atomic<int> counted{0};
}  // namespace

void count_interrupts(int how_many) {
    counted = 0;
    countable = how_many;
}

int interrupts_counted() { return counted.load(); }

bool detail::count_one_interrupt() {
    int seen = counted.load();
    while (seen < countable.load()) {
        // A failed exchange reloads `seen`, so the limit is checked again before another try.
        if (counted.compare_exchange_weak(seen, seen + 1)) return true;
    }
    return false;
}

}  // namespace oriel::platform
