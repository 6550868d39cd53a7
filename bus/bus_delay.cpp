#include "bus/bus_delay.h"

namespace {

// The earliest moment of the next line change. Counted from the change just
// made, never from the previous deadline: after a slow console write a
// schedule that caught up would bring changes closer than BUS_DELAY.
std::chrono::steady_clock::time_point next_change;

}  // namespace

void BusDelay()
{
    next_change = std::chrono::steady_clock::now() + BUS_DELAY;
}

// A busy-wait, never a sleep: a sleep hands the CPU away and comes back
// whenever the scheduler likes, which would stretch a 5 us phase to a tick.
// steady_clock is read through the vDSO, so no system call is made.
void AwaitBusDelay()
{
    while (std::chrono::steady_clock::now() < next_change) {
    }
}
