#include "bus/bus_delay.h"

// A busy-wait, never a sleep: a sleep hands the CPU away and comes back
// whenever the scheduler likes, which would stretch a 5 us phase to a tick.
// steady_clock is read through the vDSO, so no system call is made.
void BusDelay()
{
    const auto until = std::chrono::steady_clock::now() + BUS_DELAY;
    while (std::chrono::steady_clock::now() < until) {
    }
}
